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

// A region given back is taken again only by a request of its size whose
// caller overwrites it; a request for zeros always gets fresh pages.
TEST(PrivateHeap, AGivenBackRegionServesTheNextOfItsSizeThatOverwritesIt) {
    constexpr std::size_t kBytes = std::size_t{5} << 20;
    PrivateHeap* first = PrivateHeap::Create();
    auto* region = static_cast<uint8_t*>(first->AllocateRegion(kBytes, false));
    if (!region) GTEST_SKIP() << "no regions on this system";
    std::memset(region, 7, kBytes);
    PrivateHeap::Destroy(first);

    PrivateHeap* second = PrivateHeap::Create();
    auto* zeroed = static_cast<uint8_t*>(second->AllocateRegion(kBytes, true));
    auto* otherSize = static_cast<uint8_t*>(second->AllocateRegion(kBytes + 4096, false));
    auto* reused = static_cast<uint8_t*>(second->AllocateRegion(kBytes, false));
    ASSERT_TRUE(zeroed && otherSize && reused);
    for (std::size_t at = 0; at < kBytes; at += 4096)
        ASSERT_EQ(zeroed[at], 0);
    EXPECT_NE(zeroed, region);
    EXPECT_NE(otherSize, region);
    EXPECT_EQ(reused, region);
    // Taken once: the next request gets pages of its own.
    auto* fresh = static_cast<uint8_t*>(second->AllocateRegion(kBytes, false));
    EXPECT_NE(fresh, region);
    PrivateHeap::Destroy(second);
}

}  // namespace
}  // namespace tessella
