// Both grid walks are single passes over each row through the vector row
// loops of cell_kernels; the categories of a large grid are gathered on a
// few threads.
#include "layer/classes.h"

#include <cstring>
#include <mutex>

#include "layer/cell_kernels.h"
#include "platform/row_bands.h"

namespace tessella {

namespace {

constexpr int32_t kCategoryCount = 1000;
// Below this many cells the walk stays on the calling thread.
constexpr int64_t kThreadedCells = int64_t{1} << 20;
constexpr int32_t kCategoryBands = 8;

}  // namespace

void MarkClassifiedData(DiskLayer& layer) {
    if (!layer.rows || !layer.bins) return;
    const float noData = layer.noData;
    const int32_t width = layer.width;
    const std::size_t stride = static_cast<std::size_t>(layer.binStride);
    for (int32_t r = 0; r < layer.height; ++r)
        kernels::BinRow(layer.rows[r], layer.bins + static_cast<std::size_t>(r) * stride, width,
                        noData);
    ++layer.binRevision;
}

void GetCategories(const DiskLayer* layer, uint16_t* flags) {
    const bool large = layer && int64_t{layer->width} * int64_t{layer->height} >= kThreadedCells;
    GetCategories(layer, flags, large ? kCategoryBands : 1);
}

void GetCategories(const DiskLayer* layer, uint16_t* flags, int32_t bands) {
    if (!flags) return;
    std::memset(flags, 0, sizeof(uint16_t) * kCategoryCount);
    if (!layer || !layer->rows) return;
    const float noData = layer->noData;
    const int32_t width = layer->width;
    // Each band marks a table of its own; the tables are ORed together,
    // which gives the same flags in any order. Cells outside 0..999 mark a
    // spare slot instead of taking a branch; it starts marked, so those
    // cells never count as news.
    std::mutex merging;
    uint8_t seen[kCategoryCount + 1] = {};
    auto band = [&](int32_t first, int32_t end) {
        uint8_t own[kCategoryCount + 1] = {};
        own[kCategoryCount] = 1;
        for (int32_t r = first; r < end; ++r)
            kernels::MarkCategories(layer->rows[r], width, noData, own);
        const std::lock_guard<std::mutex> hold(merging);
        for (int32_t k = 0; k < kCategoryCount; ++k)
            seen[k] |= own[k];
    };
    if (bands > 1)
        ForEachRowBand(layer->height, bands, band);
    else
        band(0, layer->height);
    for (int32_t k = 0; k < kCategoryCount; ++k)
        flags[k] = seen[k];
}

void SetColors(LayerHandle& handle, int32_t count, const int32_t* colours) {
    // count + 1 wraps rather than overflowing for the largest count.
    handle.colourCount = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
    if (handle.layer) handle.layer->classCount = count;
    handle.colours[0] = 0xFFFFFF;
    if (!colours) return;
    const int32_t taken = count < 10 ? count : 10;
    for (int32_t i = 0; i < taken; ++i)
        handle.colours[1 + i] = colours[i];
}

}  // namespace tessella
