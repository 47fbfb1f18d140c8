// A private heap: every block taken from it is released when the heap is
// destroyed, so a layer's grids and texts go away with one call. Allocation
// failure returns null; callers check it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessella {

class PrivateHeap {
  public:
    // Null when the heap itself cannot be made.
    static PrivateHeap* Create();
    // Releases every block still taken from the heap, then the heap.
    static void Destroy(PrivateHeap* heap);

    // Contents are not cleared. Null for a failed allocation or a size that
    // cannot be represented.
    void* Allocate(std::size_t bytes);
    // Contents cleared to zero.
    void* AllocateZeroed(std::size_t bytes);
    // A region of fresh zero pages of its own (large pages advised), for a
    // grid the caller carves into rows. Free ignores every address inside
    // it; it goes back to the system with the heap. Null when the system
    // refuses or has no such regions. When the caller overwrites every byte
    // (zeroed false), the last large region a heap gave back (2 MiB to
    // 256 MiB) is taken instead if it is of the same size: a job that opens
    // window after window of one size reuses one set of pages rather than
    // faulting fresh ones in for each.
    // largePages false leaves a fresh region to ordinary pages.
    void* AllocateRegion(std::size_t bytes, bool zeroed = true, bool largePages = true);
    // Returns a block to the system at once; null and addresses inside a
    // region are ignored.
    void Free(void* block);

    std::size_t LiveBlocks() const { return liveBlocks_; }

  private:
    struct BlockHeader;
    struct Region;
    PrivateHeap() = default;
    void Link(BlockHeader* block);
    ~PrivateHeap() = default;
    BlockHeader* first_ = nullptr;
    Region* regions_ = nullptr;
    std::size_t liveBlocks_ = 0;
};

// Number of heaps created and not yet destroyed in this process.
int64_t LiveHeapCount();

}  // namespace tessella
