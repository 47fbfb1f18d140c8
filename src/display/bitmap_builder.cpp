// Row painting writes whole pixel words straight into the bitmap's memory, one
// pass per row; special cells take fixed light colours that no highlight
// washes out.
#include "display/bitmap_builder.h"

#include <bit>
#include <cstring>

#include "platform/bitmap.h"

namespace tessella {

static_assert(std::endian::native == std::endian::little,
              "pixel words are stored little-endian: blue byte first");

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

inline void Put(uint8_t* row, int32_t i, uint32_t word) {
    std::memcpy(row + static_cast<std::size_t>(i) * 4, &word, 4);
}

inline uint32_t Checker(int32_t row, int32_t column) {
    const uint32_t g = CheckerLevel(row, column);
    return kOpaque | g << 16 | g << 8 | g;
}

inline uint32_t Washed(uint32_t word) {
    const uint32_t b = WashOut(word & 0xFFu);
    const uint32_t g = WashOut(word >> 8 & 0xFFu);
    const uint32_t r = WashOut(word >> 16 & 0xFFu);
    return kOpaque | r << 16 | g << 8 | b;
}

// A table entry 0x??RRGGBB as an opaque pixel, washed out when a live row is
// given and the pixel's live value is not in the set.
inline uint32_t Coloured(uint32_t entry, const LiveReport& live, const float* liveRow,
                         const uint8_t* classRow, int32_t i) {
    const uint32_t word = kOpaque | (entry & 0x00FFFFFFu);
    if (!liveRow || IsLive(live, liveRow[i], classRow, i)) return word;
    return Washed(word);
}

// The row to paint, advancing nextRow whatever happens; null when there is
// nothing to paint into.
uint8_t* TakeRow(BitmapBuilder& builder, int32_t& rowIndex) {
    rowIndex = builder.nextRow;
    if (builder.nextRow < INT32_MAX) ++builder.nextRow;
    if (builder.bitmapWidth <= 0 || rowIndex < 0) return nullptr;
    const Bitmap* bitmap = LookupBitmap(builder.targetBitmap);
    if (!bitmap || rowIndex >= bitmap->height || builder.bitmapWidth > bitmap->width)
        return nullptr;
    return builder.pixels + static_cast<std::size_t>(rowIndex) * builder.rowStride;
}

}  // namespace

uint32_t DefaultPaletteEntry(int32_t index) {
    const uint32_t g = static_cast<uint32_t>(240 - 140 * index / 256);
    return g << 16 | g << 8 | g;
}

void StartBitmap(BitmapBuilder& builder, int32_t width, int32_t height) {
    builder.bitmapWidth = width;
    builder.nextRow = 0;
    builder.targetBitmap = CreateBitmap(width, height);
    const Bitmap* bitmap = LookupBitmap(builder.targetBitmap);
    builder.pixels = bitmap ? bitmap->pixels : nullptr;
    builder.rowStride = bitmap ? bitmap->stride : 0;
    for (int32_t i = 0; i < 256; ++i)
        builder.palette[i] = DefaultPaletteEntry(i);
}

void SetPalette(BitmapBuilder& builder, const uint32_t* colours) {
    if (colours) std::memcpy(builder.palette, colours, sizeof builder.palette);
}

void AddClassifiedRow(BitmapBuilder& builder, const LiveReport& live, const uint8_t* bins,
                      const int32_t* colourTable, const uint8_t* maskRow, const float* liveRow,
                      const uint8_t* classRow) {
    int32_t r = 0;
    uint8_t* row = TakeRow(builder, r);
    if (!row || !bins || !colourTable) return;
    const int32_t width = builder.bitmapWidth;
    for (int32_t i = 0; i < width; ++i) {
        const uint8_t b = bins[i];
        uint32_t word;
        if (b == 0)
            word = kWhite;
        else if (maskRow && maskRow[i] == 0)
            word = kMaskedClass;
        else if (b == 255)
            word = Checker(r, i);
        else if (b == 254)
            word = kLightGrey;
        else
            word = Coloured(static_cast<uint32_t>(colourTable[b]), live, liveRow, classRow, i);
        Put(row, i, word);
    }
}

void AddGrayRow(BitmapBuilder& builder, const LiveReport& live, const float* values,
                const uint8_t* maskRow, const float* liveRow, const uint8_t* classRow) {
    int32_t r = 0;
    uint8_t* row = TakeRow(builder, r);
    if (!row || !values) return;
    const int32_t width = builder.bitmapWidth;
    for (int32_t i = 0; i < width; ++i) {
        const float v = values[i];
        uint32_t word;
        if (v != v)
            word = kWhite;
        else if ((maskRow && maskRow[i] == 0) || v == -9998.0f)
            word = kLightGrey;
        else if (v == -9999.0f)
            word = Checker(r, i);
        else
            word = Coloured(builder.palette[PaletteIndex(v)], live, liveRow, classRow, i);
        Put(row, i, word);
    }
}

void* LiveTarget(const BitmapBuilder& builder) {
    return LookupBitmap(builder.targetBitmap) ? builder.targetBitmap : nullptr;
}

}  // namespace tessella
