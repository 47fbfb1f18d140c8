// The one-cell rule of the 128-bin histogram: the statistics pass's row
// kernels give, bit for bit, what this gives cell by cell.
#pragma once

#include <cmath>
#include <cstdint>

namespace tessella {

inline int32_t BinOf(float v, float lo, float span) {
    const float t = ((v - lo) * 128.0f) / span;
    if (!std::isfinite(t)) return 0;
    if (t <= 0.0f) return 0;
    if (t >= 127.0f) return 127;
    return static_cast<int32_t>(t);  // t > 0, so truncation is the floor
}

}  // namespace tessella
