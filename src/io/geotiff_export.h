// A layer saved as a single-band GeoTIFF: the Byte image of its bins, or the
// Float32 image of its values (of its bins scaled by the class count when it
// has no values). Band no-data is -128 in both.
#pragma once

#include "layer/disk_layer.h"
#include "layer/gdal_dataset.h"

namespace tessella {

// The file is written beside the target under a temporary name and moved
// over it only when the dataset was created, every row written and the file
// closed without error. False otherwise, with any earlier file at the path
// left as it was.
bool WriteGeoTiffLayer(const DiskLayer& layer, const char* path, bool asFloat,
                       GdalRegistration& gdal);

// One row of a bins-only layer as Float32 cells: 0 and 255 (no code, no
// class) give -128, every other bin b gives b times the float reciprocal of
// classCount.
void BinsToFloatRow(const uint8_t* bins, int32_t width, int32_t classCount, float* out);

}  // namespace tessella
