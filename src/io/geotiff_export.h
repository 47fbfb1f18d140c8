// A layer saved as a single-band GeoTIFF: the Byte image of its bins, or the
// Float32 image of its values (of its bins scaled by the class count when it
// has no values). Band no-data is -128, and a Float32 image keeps the layer's
// missing cells missing.
#pragma once

#include "io/gdal_dataset.h"
#include "layer/disk_layer.h"

namespace tessella {

// The file is written beside the target under a temporary name and moved
// over it only when the dataset was created, its georeferencing and no-data
// value set, every row written and the file closed without error. False
// otherwise, with the reason noted and any earlier file at the path left as
// it was.
bool WriteGeoTiffLayer(const DiskLayer& layer, const char* path, bool asFloat,
                       GdalRegistration& gdal);

// How a Float32 image carries the layer's missing cells. The band no-data
// value is -128, and the cells equal to the layer's own noData are written
// as -128 (markMissing), so that the file reopens with the same missing
// cells. When a valid cell equals -128, it would turn missing that way: the
// band no-data value is then the layer's noData and the cells go out as they
// are. NaN and -9999 cells (missing without being noData) go out unchanged.
struct FloatCellRule {
    double bandNoData = -128.0;
    bool markMissing = false;
};
FloatCellRule ChooseFloatCellRule(const DiskLayer& layer);

// One row with the cells equal to noData replaced by -128.
void MarkMissingCells(const float* cells, int32_t width, float noData, float* out);

// One row of a bins-only layer as Float32 cells: 0 and 255 (no code, no
// class) give -128, every other bin b gives b times the float reciprocal of
// classCount.
void BinsToFloatRow(const uint8_t* bins, int32_t width, int32_t classCount, float* out);

}  // namespace tessella
