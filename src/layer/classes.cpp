// Both grid walks are single passes over each row through the vector row
// loops of cell_kernels.
#include "layer/classes.h"

#include <cstring>

#include "layer/cell_kernels.h"

namespace tessella {

namespace {

constexpr int32_t kCategoryCount = 1000;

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
    if (!flags) return;
    std::memset(flags, 0, sizeof(uint16_t) * kCategoryCount);
    if (!layer || !layer->rows) return;
    // Cells outside 0..999 mark a spare slot instead of taking a branch; it
    // starts marked, so those cells never count as news.
    uint8_t seen[kCategoryCount + 1] = {};
    seen[kCategoryCount] = 1;
    const float noData = layer->noData;
    const int32_t width = layer->width;
    for (int32_t r = 0; r < layer->height; ++r)
        kernels::MarkCategories(layer->rows[r], width, noData, seen);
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
