// The display bitmap under construction: started at a size, then painted one
// row at a time from the top, from class codes through a colour table or from
// values scaled to 0..1 through a 256-entry grey palette.
#pragma once

#include <cstdint>

#include "display/live_report.h"

namespace tessella {

struct BitmapBuilder {
    void* targetBitmap = nullptr;  // handed to the host on completion
    uint8_t* pixels = nullptr;     // top row of targetBitmap
    int32_t bitmapWidth = 0;
    int32_t rowStride = 0;
    int32_t nextRow = 0;
    uint32_t palette[256] = {};  // 0x00RRGGBB
};

// Pixel words as they lie in memory read little-endian: 0xQQRRGGBB.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kMaskedClass = 0xF0F0F0F0u;  // all four bytes 240
constexpr uint32_t kLightGrey = 0xFFF8F8F8u;    // 248, 248, 248, 255

// Grey ramp entry i: 240 - 140 i / 256 in blue, green and red.
uint32_t DefaultPaletteEntry(int32_t index);
// Level of the no-class / missing checkerboard at row r, column i: 240 or 248.
inline uint32_t CheckerLevel(int32_t row, int32_t column) {
    return ((static_cast<uint32_t>(row ^ column) & 0xFCu) | 0xF8u) * 2u & 0xFFu;
}
// Three quarters of the way towards white, per colour byte.
inline uint32_t WashOut(uint32_t c) {
    return c + 3u * (255u - c) / 4u;
}
// Palette index of a scaled value that is not NaN.
inline int32_t PaletteIndex(float v) {
    if (v <= 0.0f) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<int32_t>(v * 255.0f);
}

// A new bitmap of width x height becomes the target; the previous target is
// left to whoever holds it. Its pixels may hold an earlier picture's bytes
// until they are painted (see LiveTarget). When the bitmap cannot be made there is no
// target, and rows and completion find nothing to paint.
void StartBitmap(BitmapBuilder& builder, int32_t width, int32_t height);
void SetPalette(BitmapBuilder& builder, const uint32_t* colours);

// Each row operation takes the next row and paints it when a live target has
// that row; otherwise the row is passed over. Optional rows may be null.
void AddClassifiedRow(BitmapBuilder& builder, const LiveReport& live, const uint8_t* bins,
                      const int32_t* colourTable, const uint8_t* maskRow, const float* liveRow,
                      const uint8_t* classRow);
void AddGrayRow(BitmapBuilder& builder, const LiveReport& live, const float* values,
                const uint8_t* maskRow, const float* liveRow, const uint8_t* classRow);

// The target when it is still a live bitmap, else null. Its pixels may have
// come from an earlier picture: the rows no row operation painted are
// cleared to 0 here, once, before the target is handed on.
void* LiveTarget(const BitmapBuilder& builder);

}  // namespace tessella
