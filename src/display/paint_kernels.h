// The per-row loops of display painting, compiled for several instruction
// sets and chosen at run time (as the grid walks are). Each paints exactly
// the pixel words of the per-pixel rules in bitmap_builder.
#pragma once

#include <cstdint>

namespace tessella::kernels {

// What one row is painted from besides its cells. Optional rows may be null.
struct RowSources {
    int32_t row = 0;                   // bitmap row, for the checkerboard
    const uint8_t* maskRow = nullptr;  // 0: outside the mask
    const float* liveRow = nullptr;  // highlight: cells whose live value is not in the set wash out
    const uint8_t* classRow = nullptr;  // class bytes for the live class range
    const float* liveValues = nullptr;
    int32_t liveCount = 0;
    int32_t liveClassLow = 0;  // 0: no class filter
    int32_t liveClassHigh = 0;
};

// Scaled values through a 256-entry palette of 0x00RRGGBB words.
void PaintGreyRow(uint8_t* out, const float* values, int32_t width, const uint32_t* palette,
                  const RowSources& sources);
// Class codes through a colour table of 256 entries.
void PaintClassifiedRow(uint8_t* out, const uint8_t* bins, int32_t width,
                        const int32_t* colourTable, const RowSources& sources);

}  // namespace tessella::kernels
