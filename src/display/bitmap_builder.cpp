// Row painting writes whole pixel words straight into the bitmap's memory, one
// vector pass per row (display/paint_kernels); special cells take fixed light
// colours that no highlight washes out.
#include "display/bitmap_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "display/paint_kernels.h"
#include "platform/bitmap.h"

namespace tessella {

// Builds a picture from the top row down in memory that may still hold an earlier one. StartBitmap
// makes the target and resets the row counter and the palette, so SetPalette has to come after it.
// Each row call claims its row through TakeRow and leaves the painting to a kernel, and LiveTarget
// clears what was not reached before handing the target on. The builder keeps a raw pixel pointer,
// so the bitmap is looked up again before that pointer is used.
static_assert(std::endian::native == std::endian::little,
              "pixel words are stored little-endian: blue byte first");

namespace {

// The row to paint, advancing nextRow whatever happens; null when there is
// nothing to paint into.
uint8_t* TakeRow(BitmapBuilder& builder, int32_t& rowIndex) {
    rowIndex = builder.nextRow;
    // Stops at the largest value, as going past it would overflow a signed integer.
    if (builder.nextRow < INT32_MAX) ++builder.nextRow;
    if (builder.bitmapWidth <= 0 || rowIndex < 0) return nullptr;
    const Bitmap* bitmap = LookupBitmap(builder.targetBitmap);
    // The kernels write bitmapWidth pixels, so a bitmap narrower than that would be overrun.
    if (!bitmap || rowIndex >= bitmap->height || builder.bitmapWidth > bitmap->width)
        return nullptr;
    // The product is taken in size_t: row 40000 at 80000 bytes a row is 3.2 billion, too much for
    // 32 signed bits.
    return builder.pixels + static_cast<std::size_t>(rowIndex) * builder.rowStride;
}

// A row passed over in a bitmap whose memory held an earlier picture is
// cleared, as a fresh bitmap's would be.
void ClearIfDirty(const BitmapBuilder& builder, uint8_t* row) {
    const Bitmap* bitmap = LookupBitmap(builder.targetBitmap);
    // Clears the full stride, with any padding behind the last pixel.
    if (bitmap && bitmap->dirty) std::memset(row, 0, static_cast<std::size_t>(bitmap->stride));
}

kernels::RowSources SourcesOf(const LiveReport& live, int32_t row, const uint8_t* maskRow,
                              const float* liveRow, const uint8_t* classRow) {
    kernels::RowSources sources;
    sources.row = row;
    sources.maskRow = maskRow;
    sources.liveRow = liveRow;
    sources.classRow = classRow;
    sources.liveValues = live.liveValues;
    sources.liveCount = live.liveCount;
    sources.liveClassLow = live.liveClassLow;
    sources.liveClassHigh = live.liveClassHigh;
    return sources;
}

}  // namespace

// Entry 0 is 240, entry 128 is 240 - 70 = 170 and entry 255 is 240 - 139 = 101, so higher values
// come out darker. The top byte stays 0.
uint32_t DefaultPaletteEntry(int32_t index) {
    const uint32_t g = static_cast<uint32_t>(240 - 140 * index / 256);
    return g << 16 | g << 8 | g;
}

void StartBitmap(BitmapBuilder& builder, int32_t width, int32_t height) {
    builder.bitmapWidth = width;
    builder.nextRow = 0;
    builder.targetBitmap = CreateBitmap(width, height, false);
    const Bitmap* bitmap = LookupBitmap(builder.targetBitmap);
    // Without a bitmap the pointer is null and the stride 0; TakeRow then finds no target and
    // passes the rows over.
    builder.pixels = bitmap ? bitmap->pixels : nullptr;
    builder.rowStride = bitmap ? bitmap->stride : 0;
    for (int32_t i = 0; i < 256; ++i)
        builder.palette[i] = DefaultPaletteEntry(i);
}

// Null keeps the current palette; otherwise `colours` must hold all 256 entries.
void SetPalette(BitmapBuilder& builder, const uint32_t* colours) {
    if (colours) std::memcpy(builder.palette, colours, sizeof builder.palette);
}

void AddClassifiedRow(BitmapBuilder& builder, const LiveReport& live, const uint8_t* bins,
                      const int32_t* colourTable, const uint8_t* maskRow, const float* liveRow,
                      const uint8_t* classRow) {
    int32_t r = 0;
    uint8_t* row = TakeRow(builder, r);
    if (!row) return;
    // The row is already used up at this point, so missing input leaves a gap and the next call
    // paints the row below.
    if (!bins || !colourTable) return ClearIfDirty(builder, row);
    kernels::PaintClassifiedRow(row, bins, builder.bitmapWidth, colourTable,
                                SourcesOf(live, r, maskRow, liveRow, classRow));
}

void AddGrayRow(BitmapBuilder& builder, const LiveReport& live, const float* values,
                const uint8_t* maskRow, const float* liveRow, const uint8_t* classRow) {
    int32_t r = 0;
    uint8_t* row = TakeRow(builder, r);
    if (!row) return;
    // As with classified rows, missing values still use up the row.
    if (!values) return ClearIfDirty(builder, row);
    kernels::PaintGreyRow(row, values, builder.bitmapWidth, builder.palette,
                          SourcesOf(live, r, maskRow, liveRow, classRow));
}

void* LiveTarget(const BitmapBuilder& builder) {
    Bitmap* bitmap = LookupBitmap(builder.targetBitmap);
    if (!bitmap) return nullptr;
    if (bitmap->dirty) {
        // nextRow also counts rows passed over beyond the bottom, so it is clamped to the height.
        // With 40 of 100 rows taken, the clearing starts at row 40 and covers 60 rows.
        const int32_t painted = std::clamp(builder.nextRow, 0, bitmap->height);
        const std::size_t stride = static_cast<std::size_t>(bitmap->stride);
        std::memset(bitmap->pixels + stride * static_cast<std::size_t>(painted), 0,
                    stride * static_cast<std::size_t>(bitmap->height - painted));
        // The flag belongs to the bitmap, not to the builder, so this works on a const builder and
        // later calls clear nothing more.
        bitmap->dirty = false;
    }
    return builder.targetBitmap;
}

}  // namespace tessella
