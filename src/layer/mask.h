// The operations on the engine-wide mask: set it from the host's bytes or
// from the cells of a layer holding a value, widen it, clear it, query it.
#pragma once

#include <cstdint>

#include "layer/disk_layer.h"
#include "layer/mask_record.h"

namespace tessella {

// Releases the bytes; sizes, bounds and mode keep their last values.
void ClearMask(CurrentMask& mask);

// Replaces the mask with a copy of rows x stride host bytes. Negative sizes,
// a stride below cols, or absent bytes for a grid that has some leave no mask.
void SetMask(CurrentMask& mask, const uint8_t* bytes, int32_t cols, int32_t rows, int32_t stride);

// Replaces the mask with one of the layer's size: 1 where the cell holds
// value (as float32), else 0. A null layer clears the mask.
void SetCurrentMask(CurrentMask& mask, const DiskLayer* layer, int32_t value);

// ORs 1 into the mask bytes over the overlap of mask and layer where the cell
// holds value. Nothing without a mask.
void UnionMask(CurrentMask& mask, const DiskLayer& layer, int32_t value);

// The mode is on for exactly 1.
void SetMaskMode(CurrentMask& mask, int32_t mode);

// Writes zeros, then the bounds when a mask is present (result 1); null
// outputs are skipped.
int32_t ReportMaskBounds(const CurrentMask& mask, int32_t* left, int32_t* top, int32_t* width,
                         int32_t* height);

// 1 when a mask is present and the cell lies outside it: its byte is 0, or it
// lies beyond the mask's grid, where no byte says inside.
int32_t IsMaskedCell(const CurrentMask& mask, int32_t column, int32_t row);

// The bounding rectangle of the nonzero bytes within the first maskCols bytes
// of each row; the whole grid when there are none.
void RecomputeMaskBounds(CurrentMask& mask);

}  // namespace tessella
