// The value grid's storage: a large grid carved from one region of its heap.
#include "layer/disk_layer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tessella {
namespace {

// A large grid's rows share one region: each row 16-byte aligned, rows
// apart by at least their width, and the layer still goes with its heap.
TEST(AllocateRows, LargeGridRowsAreAlignedAndDisjoint) {
    const int64_t heaps = LiveHeapCount();
    DiskLayer* layer = CreateDiskLayer();
    ASSERT_NE(layer, nullptr);
    const int32_t width = 1021, height = 300;  // odd width: rows padded to 16 bytes
    ASSERT_TRUE(AllocateRows(*layer, width, height, true));
    layer->width = width;
    layer->height = height;
    for (int32_t r = 0; r < height; ++r) {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(layer->rows[r]) % 16, 0u) << r;
        for (int32_t c = 0; c < width; ++c)
            ASSERT_EQ(layer->rows[r][c], 0.0f);
        if (r > 0) {
            ASSERT_GE(layer->rows[r] - layer->rows[r - 1], width);
        }
        for (int32_t c = 0; c < width; ++c)
            layer->rows[r][c] = static_cast<float>(r);
    }
    for (int32_t r = 0; r < height; ++r)
        ASSERT_EQ(layer->rows[r][width - 1], static_cast<float>(r));
    DestroyLayer(layer);
    EXPECT_EQ(LiveHeapCount(), heaps);
}

}  // namespace
}  // namespace tessella
