// Both grid walks are single passes over each row with no branch that the
// compiler cannot turn into a select.
#include "layer/classes.h"

#include <algorithm>
#include <cstring>

namespace tessella {

namespace {

constexpr int32_t kCategoryCount = 1000;

// Low byte of the whole part, or 0 for a missing value, written so that the
// loop body has no early exit.
inline uint8_t BinOfValueBranchless(float v, float noData) {
    const bool valid = (v == v) & (v != noData) & (v != -9999.0f);
    const bool fits = (v > -2147483904.0f) & (v < 2147483648.0f);
    // Only in-range values are converted; the others take the INT32_MIN path
    // (low byte 0), as does a missing value.
    const int32_t whole = static_cast<int32_t>(fits ? v : 0.0f);
    return (valid & fits) ? static_cast<uint8_t>(whole) : 0;
}

// The bins of one row; restrict lets the compiler vectorise the row.
void BinRow(const float* __restrict values, uint8_t* __restrict bins, int32_t width, float noData) {
    for (int32_t c = 0; c < width; ++c)
        bins[c] = BinOfValueBranchless(values[c], noData);
}

// Indices for a block of cells are computed first (a loop the compiler
// vectorises), then flagged one store each: the store loop has no compare.
constexpr int32_t kCategoryBlock = 256;

void CategoryIndices(const float* __restrict values, int32_t count, float noData,
                     int32_t* __restrict indices) {
    for (int32_t i = 0; i < count; ++i) {
        const float v = values[i];
        // (-1, 1000) is exactly the range whose truncation lands in 0..999;
        // NaN fails the test, so only noData and -9999 need their own.
        const bool counted = (v > -1.0f) & (v < 1000.0f) & (v != noData) & (v != -9999.0f);
        // Clamped first (NaN lands on -0.5), so the conversion is always defined.
        const float safe = std::max(-0.5f, std::min(v, 999.5f));
        const int32_t whole = static_cast<int32_t>(safe);
        indices[i] = counted ? whole : kCategoryCount;
    }
}

void MarkCategories(const float* values, int32_t width, float noData, uint8_t* seen) {
    int32_t indices[kCategoryBlock];
    for (int32_t c0 = 0; c0 < width; c0 += kCategoryBlock) {
        const int32_t count = std::min(kCategoryBlock, width - c0);
        CategoryIndices(values + c0, count, noData, indices);
        for (int32_t i = 0; i < count; ++i)
            seen[indices[i]] = 1;
    }
}

}  // namespace

void MarkClassifiedData(DiskLayer& layer) {
    if (!layer.rows || !layer.bins) return;
    const float noData = layer.noData;
    const int32_t width = layer.width;
    const std::size_t stride = static_cast<std::size_t>(layer.binStride);
    for (int32_t r = 0; r < layer.height; ++r)
        BinRow(layer.rows[r], layer.bins + static_cast<std::size_t>(r) * stride, width, noData);
    ++layer.binRevision;
}

void GetCategories(const DiskLayer* layer, uint16_t* flags) {
    if (!flags) return;
    std::memset(flags, 0, sizeof(uint16_t) * kCategoryCount);
    if (!layer || !layer->rows) return;
    // Cells outside 0..999 mark a spare slot instead of taking a branch.
    uint8_t seen[kCategoryCount + 1] = {};
    const float noData = layer->noData;
    const int32_t width = layer->width;
    for (int32_t r = 0; r < layer->height; ++r)
        MarkCategories(layer->rows[r], width, noData, seen);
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
