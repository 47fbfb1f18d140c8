// The engine's own layer format (".rlg"): a short little-endian header
// (version 1, geotransform, projection text, size, no-data value) followed by
// the value rows as raw float32, top row first.
#pragma once

#include <cstdint>

#include "io/read_status.h"
#include "layer/cell_kernels.h"
#include "layer/disk_layer.h"

namespace tessella {

// Fills rows, noData, geoTransform and projectionWkt of a fresh layer; width
// and height come back for the finishing step. Every size is checked against
// the bytes that follow before anything is allocated for it.
// When scan is given, every row is scanned (kernels::ScanValidRow) right
// after its read, while it is still in cache.
ReadStatus ReadLayerFile(DiskLayer& layer, const char* path, int32_t& width, int32_t& height,
                         kernels::RangeScan* scan = nullptr);

// Writes the layer's value grid. The file appears at path only when complete;
// false (and the previous file untouched) otherwise, or without a value grid.
bool WriteLayerFile(const DiskLayer& layer, const char* path);

}  // namespace tessella
