// The mask a raster file keeps beside its band: a per-dataset mask band, a
// mask band of the band's own, or an alpha band. A cell it marks invalid (mask value 0) is missing
// in the layer, exactly as a no-data cell is. A mask GDAL derives from the band's no-data value, or
// an all-valid one, adds nothing to what the values say. Where the file has a mask of its own,
// GDAL's mask band is that mask alone and the declared no-data value marks nothing (a value 0
// inside a satellite image's disc is a cell, for GDAL and rasterio alike): the layer follows.
#pragma once

#include <gdal.h>

#include <cstdint>

#include "io/read_status.h"
#include "layer/cell_kernels.h"
#include "layer/disk_layer.h"

namespace tessella {

// Whether band carries a mask of its own that can mark cells invalid.
bool HasFileMask(GDALRasterBandH band);

// The value that marks a missing cell in the layer: the band's declared
// no-data value, or undeclared (-1e10) when the band declares none or when a
// mask of its own decides which cells are valid.
float MissingValueOf(GDALRasterBandH band, float undeclared);

// Writes layer.noData into every cell of layer.rows (width x height) the
// band's file mask marks invalid, then scans the rows again into scan when
// it is given. Nothing happens without a file mask. A mask line that cannot
// be read fails with the reason (kCorrupt); the rows are then of no use.
// The mask is read from column, row of the band on (a window's corner).
ReadStatus ApplyFileMaskToValues(DiskLayer& layer, const char* path, GDALRasterBandH band,
                                 int32_t width, int32_t height, kernels::RangeScan* scan,
                                 int32_t column = 0, int32_t row = 0);

// The same for class codes: an invalid cell's bin becomes 255 (no class).
ReadStatus ApplyFileMaskToBins(DiskLayer& layer, const char* path, GDALRasterBandH band,
                               int32_t column = 0, int32_t row = 0);

}  // namespace tessella
