// Lines are stepped the way an integer midpoint (Bresenham) rasteriser steps
// them: along the major axis one pixel per step, the minor offset being the
// exact rational position rounded half away from the start. Because the minor
// offset has a closed form, the steps that fall inside the bitmap are found by
// division before the first pixel is written.
#include "platform/line_drawer.h"

#include <algorithm>
#include <cstring>

namespace tessella {

namespace {

__extension__ typedef __int128 Wide;

// Quotients rounded toward minus and plus infinity; divisor positive.
Wide FloorDiv(Wide a, Wide b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
Wide CeilDiv(Wide a, Wide b) {
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// The step range [first, last] (inclusive) whose coordinate start + sign * t
// lies in [0, size).
void AxisRange(int64_t start, int64_t sign, int64_t size, int64_t& first, int64_t& last) {
    if (sign > 0) {
        first = -start;
        last = size - 1 - start;
    } else {
        first = start - size + 1;
        last = start;
    }
}

}  // namespace

void LineDrawer::SetPen(uint32_t colour) {
    penBytes_[0] = static_cast<uint8_t>(colour >> 16);  // blue
    penBytes_[1] = static_cast<uint8_t>(colour >> 8);   // green
    penBytes_[2] = static_cast<uint8_t>(colour);        // red
    penBytes_[3] = 255;
}

void LineDrawer::LineTo(int32_t x, int32_t y) {
    const int64_t x0 = x_, y0 = y_;
    x_ = x;
    y_ = y;
    if (!target_.pixels || target_.width <= 0 || target_.height <= 0) return;
    const int64_t dx = static_cast<int64_t>(x) - x0;
    const int64_t dy = static_cast<int64_t>(y) - y0;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int64_t major = xMajor ? adx : ady;  // steps; the end pixel (step major) is excluded
    const int64_t minor = xMajor ? ady : adx;
    if (major == 0) return;

    const int64_t majorStart = xMajor ? x0 : y0;
    const int64_t minorStart = xMajor ? y0 : x0;
    const int64_t majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t majorSize = xMajor ? target_.width : target_.height;
    const int64_t minorSize = xMajor ? target_.height : target_.width;

    int64_t first = 0, last = major - 1;
    int64_t axisFirst = 0, axisLast = 0;
    AxisRange(majorStart, majorSign, majorSize, axisFirst, axisLast);
    first = std::max(first, axisFirst);
    last = std::min(last, axisLast);
    if (first > last) return;

    // Minor offset at step t: k(t) = floor((2 t minor + major) / (2 major)).
    int64_t kLow = 0, kHigh = 0;
    AxisRange(minorStart, minorSign, minorSize, kLow, kHigh);
    const Wide twoMajor = Wide{2} * major;
    if (minor == 0) {
        if (kLow > 0 || kHigh < 0) return;
    } else {
        const Wide twoMinor = Wide{2} * minor;
        const Wide enter = CeilDiv(twoMajor * kLow - major, twoMinor);
        const Wide leave = CeilDiv(twoMajor * (Wide{kHigh} + 1) - major, twoMinor) - 1;
        if (enter > first) first = enter > last ? last + 1 : static_cast<int64_t>(enter);
        if (leave < last) last = leave < first ? first - 1 : static_cast<int64_t>(leave);
        if (first > last) return;
    }

    const Wide numerator = Wide{2} * first * minor + major;
    int64_t k = static_cast<int64_t>(FloorDiv(numerator, twoMajor));
    int64_t remainder = static_cast<int64_t>(numerator - Wide{k} * twoMajor);
    const int64_t twoMajor64 = 2 * major, twoMinor64 = 2 * minor;

    const int64_t stride = target_.stride;
    const int64_t majorStep = xMajor ? 4 * majorSign : stride * majorSign;
    const int64_t minorStep = xMajor ? stride * minorSign : 4 * minorSign;
    const int64_t px = xMajor ? majorStart + majorSign * first : minorStart + minorSign * k;
    const int64_t py = xMajor ? minorStart + minorSign * k : majorStart + majorSign * first;
    int64_t offset = py * stride + px * 4;
    for (int64_t t = first; t <= last; ++t) {
        std::memcpy(target_.pixels + offset, penBytes_, 4);
        offset += majorStep;
        remainder += twoMinor64;
        if (remainder >= twoMajor64) {
            remainder -= twoMajor64;
            offset += minorStep;
        }
    }
}

}  // namespace tessella
