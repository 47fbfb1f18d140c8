// The engine-wide mask: a byte grid marking cells inside (nonzero) or outside
// (zero) an area of interest, with its bounds and the statistics mode flag.
#pragma once

#include <cstdint>

namespace tessella {

struct MaskBounds {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct CurrentMask {
    uint8_t* maskBytes = nullptr;  // C runtime allocation; absent = no mask
    int32_t maskRows = 0;
    int32_t maskCols = 0;
    int32_t maskStride = 0;
    MaskBounds maskBounds;
    uint8_t maskMode = 0;
};

// The statistics pass restricts itself to the mask exactly when this holds.
inline bool MaskApplies(const CurrentMask& mask) {
    return mask.maskMode == 1 && mask.maskBytes != nullptr;
}

}  // namespace tessella
