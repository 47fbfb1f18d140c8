// Row painting writes whole pixel words straight into the bitmap's memory, one
// pass per row; special cells take fixed light colours that no highlight
// washes out.
#include "display/bitmap_builder.h"

#include <bit>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/float_lanes.h"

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

// The common pictures, without a mask or a highlight, four pixels at a
// time: the same rules as the general loops below (the special cells are
// told apart by exclusive tests, so their order does not matter here).
inline lanes::Ints CheckerWords(int32_t row, int32_t column) {
    using namespace lanes;
    const Ints columns = SplatInt(column) + Ints{0, 1, 2, 3};
    const Ints level = (((SplatInt(row) ^ columns) & SplatInt(0xFC)) | SplatInt(0xF8)) * 2 & 0xFF;
    return SplatInt(static_cast<int32_t>(kOpaque)) | level << 16 | level << 8 | level;
}

inline void StoreWords(uint8_t* row, int32_t i, lanes::Ints words) {
    std::memcpy(row + static_cast<std::size_t>(i) * 4, &words, sizeof words);
}

void PaintPlainGrayRow(uint8_t* row, int32_t r, const float* values, int32_t width,
                       const uint32_t* palette) {
    using namespace lanes;
    const Floats zero = Splat(0.0f), full = Splat(255.0f);
    const Ints opaque = SplatInt(static_cast<int32_t>(kOpaque));
    int32_t i = 0;
    for (; i + kWidth <= width; i += kWidth) {
        const Floats v = Load(values + i);
        // PaletteIndex: v * 255 clamped to 0..255 and truncated; NaN lanes
        // are replaced below, and max() turns them into 0 meanwhile.
        const Ints index = TruncateToInts(Min(Max(v * full, zero), full));
        Ints words =
            Ints{static_cast<int32_t>(palette[index[0]]), static_cast<int32_t>(palette[index[1]]),
                 static_cast<int32_t>(palette[index[2]]), static_cast<int32_t>(palette[index[3]])};
        words = (words & SplatInt(0x00FFFFFF)) | opaque;
        words = SelectInt(v == Splat(-9999.0f), CheckerWords(r, i), words);
        words = SelectInt(v == Splat(-9998.0f), SplatInt(static_cast<int32_t>(kLightGrey)), words);
        words = SelectInt(v != v, SplatInt(static_cast<int32_t>(kWhite)), words);
        StoreWords(row, i, words);
    }
    for (; i < width; ++i) {
        const float v = values[i];
        uint32_t word;
        if (v != v)
            word = kWhite;
        else if (v == -9998.0f)
            word = kLightGrey;
        else if (v == -9999.0f)
            word = Checker(r, i);
        else
            word = kOpaque | (palette[PaletteIndex(v)] & 0x00FFFFFFu);
        Put(row, i, word);
    }
}

void PaintPlainClassifiedRow(uint8_t* row, int32_t r, const uint8_t* bins, int32_t width,
                             const int32_t* colourTable) {
    using namespace lanes;
    const Ints opaque = SplatInt(static_cast<int32_t>(kOpaque));
    int32_t i = 0;
    for (; i + kWidth <= width; i += kWidth) {
        const Ints codes = Ints{bins[i], bins[i + 1], bins[i + 2], bins[i + 3]};
        Ints words = Ints{colourTable[codes[0]], colourTable[codes[1]], colourTable[codes[2]],
                          colourTable[codes[3]]};
        words = (words & SplatInt(0x00FFFFFF)) | opaque;
        words = SelectInt(codes == SplatInt(255), CheckerWords(r, i), words);
        words =
            SelectInt(codes == SplatInt(254), SplatInt(static_cast<int32_t>(kLightGrey)), words);
        words = SelectInt(codes == SplatInt(0), SplatInt(static_cast<int32_t>(kWhite)), words);
        StoreWords(row, i, words);
    }
    for (; i < width; ++i) {
        const uint8_t b = bins[i];
        uint32_t word = kOpaque | (static_cast<uint32_t>(colourTable[b]) & 0x00FFFFFFu);
        if (b == 0) word = kWhite;
        if (b == 255) word = Checker(r, i);
        if (b == 254) word = kLightGrey;
        Put(row, i, word);
    }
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
    if (!maskRow && !liveRow) {
        PaintPlainClassifiedRow(row, r, bins, width, colourTable);
        return;
    }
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
    if (!maskRow && !liveRow) {
        PaintPlainGrayRow(row, r, values, width, builder.palette);
        return;
    }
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
