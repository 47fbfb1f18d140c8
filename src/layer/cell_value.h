// The one cell read shared by the value queries and the masks derived from a
// layer: NaN for no value grid, a position outside the grid or a missing value.
#pragma once

#include <cstdint>
#include <limits>

#include "layer/disk_layer.h"

namespace tessella {

inline float ReadCellValue(const DiskLayer& layer, int32_t column, int32_t row) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (!layer.rows || column < 0 || column >= layer.width || row < 0 || row >= layer.height)
        return nan;
    const float v = layer.rows[row][column];
    return IsValidValue(v, layer.noData) ? v : nan;
}

// A cell matches a whole number when its read value equals the number rounded
// to float32. Since a match needs a valid value, a target that is itself
// noData or -9999 matches no cell, and any other target matches exactly the
// stored values equal to it: the derivation loops test only v == target.
inline bool TargetCanMatch(const DiskLayer& layer, float target) {
    return layer.rows && target != layer.noData && target != kMissingValue;
}

}  // namespace tessella
