// Every operator new of the process asks the engine's fault hook first, so an
// armed test makes the Nth allocation fail wherever it happens: in the
// engine's own records, in a std::string, or inside GDAL's C++ code.
// Deletes go to free, as the news come from malloc; the blocks alive are
// counted, so a test can tell what an operation kept.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/allocation_fault.h"

namespace {

// Blocks handed out and not yet deleted: what the process holds through
// operator new at any moment.
std::atomic<int64_t> gLiveBlocks{0};

void* Counted(void* block) {
    if (block) gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(void* block) {
    if (!block) return;
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void* Take(std::size_t bytes) {
    if (tessella::AllocationShouldFail()) return nullptr;
    return Counted(std::malloc(bytes ? bytes : 1));
}

void* TakeAligned(std::size_t bytes, std::align_val_t alignment) {
    if (tessella::AllocationShouldFail()) return nullptr;
    void* block = nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, bytes ? bytes : 1))
        return nullptr;
    return Counted(block);
}

}  // namespace

namespace tessella::test {

int64_t LiveNewBlocks() {
    return gLiveBlocks.load(std::memory_order_relaxed);
}

}  // namespace tessella::test

// A null from Take becomes bad_alloc at once; no new-handler is called and nothing is retried.
void* operator new(std::size_t bytes) {
    if (void* block = Take(bytes)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
    if (void* block = Take(bytes)) return block;
    throw std::bad_alloc();
}
// Null goes straight to the caller, since a throw out of a noexcept function would end the
// process.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return Take(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return Take(bytes);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    if (void* block = TakeAligned(bytes, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
    if (void* block = TakeAligned(bytes, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return TakeAligned(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
    return TakeAligned(bytes, alignment);
}

void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    Release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(block);
}
