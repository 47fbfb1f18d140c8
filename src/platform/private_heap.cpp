// Blocks are chained through a small header in front of each one, so that
// destroying the heap can walk and free them without the caller's help.
#include "platform/private_heap.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/allocation_fault.h"
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/zeroed_memory.h"

namespace tessella {

namespace {
int64_t gLiveHeaps = 0;

#if defined(__linux__)
// The last large region given back, kept for the next request of its size.
constexpr std::size_t kSpareFrom = std::size_t{2} << 20;
constexpr std::size_t kSpareUpTo = std::size_t{256} << 20;
std::mutex gSpareLock;
// The spare is a single slot: base and size change together under gSpareLock, and a null base
// means it is empty.
uint8_t* gSpareBase = nullptr;
std::size_t gSpareBytes = 0;

// The newest region takes the slot and the one it displaces is unmapped, after the lock is
// released so that other threads need not wait for the system call. Giving back 64 MiB and then 8
// MiB keeps the 8 and unmaps the 64; a region of 1 MiB is unmapped at once.
void GiveBack(uint8_t* base, std::size_t bytes) {
    if (bytes >= kSpareFrom && bytes <= kSpareUpTo) {
        uint8_t* older = nullptr;
        std::size_t olderBytes = 0;
        {
            const std::lock_guard<std::mutex> hold(gSpareLock);
            older = gSpareBase;
            olderBytes = gSpareBytes;
            gSpareBase = base;
            gSpareBytes = bytes;
        }
        if (older) munmap(older, olderBytes);
        return;
    }
    munmap(base, bytes);
}

// Only an exact size match is handed out, with its old contents still in it. The slot is emptied
// under the same lock, so two heaps can never receive the same pages.
uint8_t* TakeSpare(std::size_t bytes) {
    const std::lock_guard<std::mutex> hold(gSpareLock);
    if (!gSpareBase || gSpareBytes != bytes) return nullptr;
    uint8_t* base = gSpareBase;
    gSpareBase = nullptr;
    gSpareBytes = 0;
    return base;
}
#endif
}  // namespace

// 16 bytes keep the payload at malloc's own alignment.
struct alignas(16) PrivateHeap::BlockHeader {
    // Null for the block at the front of the list, which is how Free knows to move first_.
    BlockHeader* prev;
    BlockHeader* next;
};

// The record is allocated apart from the mapping, so all of the mapping belongs to the caller.
struct PrivateHeap::Region {
    uint8_t* base;
    std::size_t bytes;
    Region* next;
};

PrivateHeap* PrivateHeap::Create() {
    if (AllocationShouldFail()) return nullptr;
    auto* heap = new (std::nothrow) PrivateHeap();
    if (heap) ++gLiveHeaps;
    return heap;
}

void PrivateHeap::Destroy(PrivateHeap* heap) {
    if (!heap) return;
    BlockHeader* block = heap->first_;
    while (block) {
        // Read before the free, since the link lives inside the block being released.
        BlockHeader* next = block->next;
        std::free(block);
        block = next;
    }
    for (Region* region = heap->regions_; region;) {
        Region* next = region->next;
#if defined(__linux__)
        GiveBack(region->base, region->bytes);
#endif
        std::free(region);
        region = next;
    }
    delete heap;
    --gLiveHeaps;
}

void* PrivateHeap::Allocate(std::size_t bytes) {
    // Without the size check the sum with the header could wrap round and give a block far too
    // small.
    if (bytes > SIZE_MAX - sizeof(BlockHeader) || AllocationShouldFail()) return nullptr;
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!block) return nullptr;
    Link(block);
    return block + 1;
}

// Puts the block at the front, so the cost does not depend on how many blocks the heap holds.
void PrivateHeap::Link(BlockHeader* block) {
    block->prev = nullptr;
    block->next = first_;
    if (first_) first_->prev = block;
    first_ = block;
    ++liveBlocks_;
}

void* PrivateHeap::AllocateZeroed(std::size_t bytes) {
    // calloc hands large blocks over as fresh zero pages without writing
    // them: a grid nobody fills costs no memory traffic and no resident
    // pages until it is used.
    if (bytes > SIZE_MAX - sizeof(BlockHeader) || AllocationShouldFail()) return nullptr;
    auto* block = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + bytes));
    if (!block) return nullptr;
    Link(block);
    return block + 1;
}

void* PrivateHeap::AllocateRegion(std::size_t bytes, bool zeroed, bool largePages) {
#if defined(__linux__)
    if (bytes == 0 || AllocationShouldFail()) return nullptr;
    // The record is obtained first, so that a refused mapping leaves only this record to free.
    auto* region = static_cast<Region*>(std::malloc(sizeof(Region)));
    if (!region) return nullptr;
    // A spare holds the bytes of its last user, so a request for zeroed memory always gets a fresh
    // mapping.
    void* base = zeroed ? nullptr : TakeSpare(bytes);
    if (!base) {
        base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            std::free(region);
            return nullptr;
        }
        if (largePages) AdviseLargePages(base, bytes);
    }
    *region = Region{static_cast<uint8_t*>(base), bytes, regions_};
    regions_ = region;
    return base;
#else
    (void)bytes;
    (void)zeroed;
    (void)largePages;
    return nullptr;
#endif
}

// Regions are checked first because their addresses have no header in front; stepping back from
// one would treat unrelated bytes as list links. The walk makes each call cost in proportion to
// the number of regions.
void PrivateHeap::Free(void* payload) {
    if (!payload) return;
    for (const Region* region = regions_; region; region = region->next)
        if (static_cast<uint8_t*>(payload) >= region->base &&
            static_cast<uint8_t*>(payload) < region->base + region->bytes)
            return;
    BlockHeader* block = static_cast<BlockHeader*>(payload) - 1;
    if (block->prev)
        block->prev->next = block->next;
    else
        first_ = block->next;
    if (block->next) block->next->prev = block->prev;
    --liveBlocks_;
    std::free(block);
}

int64_t LiveHeapCount() {
    return gLiveHeaps;
}

}  // namespace tessella
