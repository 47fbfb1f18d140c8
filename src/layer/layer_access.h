// Copies out of a layer for the host: sizes, rows, transform, projection.
// A null layer gets the answers a handle without a layer gets; rows outside
// the grid are ignored.
#pragma once

#include <cstdint>

#include "layer/disk_layer.h"

namespace tessella {

// 100 by 100 without a layer.
void ReportLayerSize(const DiskLayer* layer, int32_t* width, int32_t* height);
// width values of the row; nothing without a value grid or outside the grid.
void CopyValueRow(const DiskLayer* layer, int32_t row, float* destination);
// destination[i] = the value at columns[i], NaN for -1, for noData and for a
// column outside the row.
void PickValueRow(const DiskLayer* layer, int32_t row, float* destination, const int32_t* columns,
                  int32_t count);
// The first width bytes of the bin row.
void CopyBinRow(DiskLayer* layer, int32_t row, uint8_t* destination);
// The whole value grid, row after row, width x height values; nothing without
// a value grid.
void CopyValueGrid(const DiskLayer* layer, float* destination);
// The whole bin grid without the stride padding, width x height bytes;
// nothing without a bin grid.
void CopyBinGrid(DiskLayer* layer, uint8_t* destination);
// 0, 1, 0, 0, 0, 1 without a layer.
void ReportTransform(const DiskLayer* layer, double* transform);
// An empty text without a layer or projection.
void CopyProjection(const DiskLayer* layer, char* text);
// Bytes CopyProjection writes, terminator included.
int32_t ProjectionLength(const DiskLayer* layer);

}  // namespace tessella
