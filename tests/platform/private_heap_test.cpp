// Regions of the private heap: zero pages that blocks may be carved from,
// released with the heap, never by Free.
#include "platform/private_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace tessella {
namespace {

TEST(PrivateHeap, RegionsAreZeroAndGoWithTheHeap) {
    PrivateHeap* heap = PrivateHeap::Create();
    ASSERT_NE(heap, nullptr);
    constexpr std::size_t kBytes = std::size_t{3} << 20;
    auto* region = static_cast<uint8_t*>(heap->AllocateRegion(kBytes));
    if (!region) GTEST_SKIP() << "no regions on this system";
    for (std::size_t at = 0; at < kBytes; at += 4096)
        ASSERT_EQ(region[at], 0);
    std::memset(region, 7, kBytes);
    // Addresses inside a region are not blocks: Free passes over them.
    heap->Free(region);
    heap->Free(region + kBytes / 2);
    EXPECT_EQ(region[kBytes - 1], 7);
    void* block = heap->AllocateZeroed(64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap->LiveBlocks(), 1u);
    PrivateHeap::Destroy(heap);  // the sanitizer build sees anything left behind
}

}  // namespace
}  // namespace tessella
