// Both grid walks are single passes over each row with no branch that the
// compiler cannot turn into a select.
#include "layer/classes.h"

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

}  // namespace

void MarkClassifiedData(DiskLayer& layer) {
    if (!layer.rows || !layer.bins) return;
    const float noData = layer.noData;
    const std::size_t stride = static_cast<std::size_t>(layer.binStride);
    for (int32_t r = 0; r < layer.height; ++r) {
        const float* values = layer.rows[r];
        uint8_t* bins = layer.bins + static_cast<std::size_t>(r) * stride;
        for (int32_t c = 0; c < layer.width; ++c)
            bins[c] = BinOfValueBranchless(values[c], noData);
    }
    ++layer.binRevision;
}

void GetCategories(const DiskLayer* layer, uint16_t* flags) {
    if (!flags) return;
    std::memset(flags, 0, sizeof(uint16_t) * kCategoryCount);
    if (!layer || !layer->rows) return;
    const float noData = layer->noData;
    for (int32_t r = 0; r < layer->height; ++r) {
        const float* values = layer->rows[r];
        for (int32_t c = 0; c < layer->width; ++c) {
            const float v = values[c];
            // (-1, 1000) is exactly the range whose truncation lands in 0..999;
            // NaN fails the test, so only noData and -9999 need their own.
            if (!(v > -1.0f && v < 1000.0f) || v == noData || v == -9999.0f) continue;
            flags[static_cast<int32_t>(v)] = 1;
        }
    }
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
