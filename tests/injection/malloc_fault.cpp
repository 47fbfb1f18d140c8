/*
 * Replaces malloc, calloc and realloc for the whole process with versions that share one call
 * count, return null on the chosen call and otherwise pass on to glibc.
 */
#include "malloc_fault.h"

#include <cstddef>

// glibc's own entry points: calling malloc from its replacement would recurse without end.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {

long gFailAt = 0;  // the malloc that fails, counting from 1; 0: none
long gCount = 0;
bool gCounting = false;

bool ShouldFail() {
    // The count moves only while counting or armed. With gFailAt 3, calls 1 and 2 pass, 3 fails,
    // and 4 onwards pass again.
    return (gCounting || gFailAt > 0) && ++gCount == gFailAt;
}

}  // namespace

extern "C" void* malloc(std::size_t bytes) {
    return ShouldFail() ? nullptr : __libc_malloc(bytes);
}
extern "C" void* calloc(std::size_t count, std::size_t bytes) {
    return ShouldFail() ? nullptr : __libc_calloc(count, bytes);
}
extern "C" void* realloc(void* block, std::size_t bytes) {
    // On the failing call the old block stays untouched and still the caller's, as realloc
    // promises.
    return ShouldFail() ? nullptr : __libc_realloc(block, bytes);
}

namespace tessella::test {

void FailMallocAt(long nth) {
    gCount = 0;
    gFailAt = nth;
    gCounting = false;
}

void StartCountingMallocs() {
    gCount = 0;
    gFailAt = 0;
    gCounting = true;
}

long MallocsCounted() {
    gCounting = false;
    // Disarms too, so the caller's later mallocs neither fail nor count; gCount keeps its value
    // until the next start.
    gFailAt = 0;
    return gCount;
}

}  // namespace tessella::test
