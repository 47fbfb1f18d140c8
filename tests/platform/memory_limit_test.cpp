// Sizes in reasons, the allocation-fault hook, and the grid sizes an opening
// checks against the machine before allocating.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "layer/grid_limits.h"
#include "platform/allocation_fault.h"
#include "platform/memory_limit.h"
#include "platform/private_heap.h"

namespace tessella {
namespace {

TEST(SizeText, BinaryUnitsWithOneDecimalBelowTen) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KiB"},
        {1536, "1.5 KiB"},
        {10 * 1024 + 512, "11 KiB"},
        {uint64_t{40} * 1000 * 1000 * 1000, "37 GiB"},
        {uint64_t{3} << 40, "3 TiB"},
        {UINT64_MAX, "16 EiB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(GridBytes, ValuesRowsAndPaddedBins) {
    // 3 columns: 12 bytes of cells and 24 of bookkeeping per row, 4 of bins.
    EXPECT_EQ(GridBytes(3, 2, GridKind::kValuesAndBins), 2u * (12 + 24 + 4));
    EXPECT_EQ(GridBytes(3, 2, GridKind::kBinsOnly), 8u);
    // The widest grid does not overflow its stride.
    EXPECT_EQ(GridBytes(INT32_MAX, 1, GridKind::kBinsOnly), uint64_t{1} << 31);
    EXPECT_TRUE(GridFitsInMemory(nullptr, 1000, 1000, GridKind::kValuesAndBins));
    EXPECT_FALSE(GridFitsInMemory(nullptr, INT32_MAX - 3, INT32_MAX, GridKind::kBinsOnly));
}

TEST(AllocationFault, FailsExactlyTheNthAllocationOnce) {
    PrivateHeap* heap = PrivateHeap::Create();
    ASSERT_NE(heap, nullptr);
    FailNthAllocation(3);
    void* first = heap->Allocate(8);
    void* second = heap->Allocate(8);
    EXPECT_FALSE(AllocationFaultFired());
    EXPECT_EQ(heap->Allocate(8), nullptr);
    EXPECT_TRUE(AllocationFaultFired());
    void* fourth = heap->Allocate(8);
    EXPECT_EQ(AllocationsCounted(), 4);
    FailNthAllocation(0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(fourth, nullptr);
    {
        FailNthAllocation(1);
        AllocationFaultPause pause;
        EXPECT_NE(heap->Allocate(8), nullptr);  // not counted
    }
    EXPECT_EQ(heap->Allocate(8), nullptr);
    FailNthAllocation(0);
    EXPECT_EQ(AllocationsCounted(), 0);
    PrivateHeap::Destroy(heap);
}

}  // namespace
}  // namespace tessella
