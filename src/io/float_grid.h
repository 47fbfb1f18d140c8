// Headered float grids: a ".flt" file of raw float32 cells beside a ".hdr"
// text header giving size, lower-left corner, cell size, no-data value and
// byte order. A header in GDAL's EHdr form (upper-case keys) is read as GDAL
// reads it (io/ehdr_header.h).
#pragma once

#include <cstdint>

#include "io/read_status.h"
#include "layer/cell_kernels.h"
#include "layer/disk_layer.h"

namespace tessella {

// Fills rows, noData and geoTransform of a fresh layer (no projection); width
// and height come back for the finishing step.
// When scan is given, every row is scanned (kernels::ScanValidRow) right
// after its read, while it is still in cache.
ReadStatus ReadFloatGrid(DiskLayer& layer, const char* path, int32_t& width, int32_t& height,
                         kernels::RangeScan* scan = nullptr);

}  // namespace tessella
