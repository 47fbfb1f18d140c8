// What lies at one place of a layer: its value or its class, at a cell or at
// a fraction of the extent, and the filling of a rectangle of bins.
#pragma once

#include <cstdint>

#include "layer/disk_layer.h"
#include "layer/mask_record.h"

namespace tessella {

// floor(size x fraction) in float32; INT32_MIN when it does not fit or is NaN.
int32_t FractionToCell(int32_t size, float fraction);

// Value queries: NaN outside the grid or for a missing value.
float PointData(const DiskLayer& layer, float xFraction, float yFraction);
float PointDataXY(const DiskLayer& layer, int32_t column, int32_t row);

// Class queries read the bins through GetBins; 0 outside the grid or without
// a bin grid, and the bin 255 (no class) is reported as 0.
int32_t PointClass(DiskLayer& layer, float xFraction, float yFraction);
int32_t PointClassXY(DiskLayer& layer, int32_t column, int32_t row);

// The bin as seen through the mask: 0 where a present mask holds 0 or does
// not reach, else the bin byte itself (255 included), 0 outside the grid.
int32_t PointClassThroughMask(const DiskLayer& layer, const CurrentMask& mask, int32_t column,
                              int32_t row);

// Writes the low byte of classCode into the bins of the rectangle clipped to
// the grid: mode 0 always, 1 over nonzero bins, 2 over bins of 255; any other
// mode writes nothing.
void FillRectClass(DiskLayer& layer, int32_t column, int32_t row, int32_t columns, int32_t rows,
                   int32_t classCode, int32_t mode);

}  // namespace tessella
