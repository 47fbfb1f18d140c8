/*
 * Asks Linux to back the whole 2 MiB pages inside a block with large pages, and does nothing
 * elsewhere.
 */
#include "platform/zeroed_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessella {

void AdviseLargePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    if (bytes < 2 * kLargePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    // The start rounds up and the end down: 6 MiB starting at 3 MiB advises 4 to 8 MiB.
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (begin + bytes) & ~(kLargePage - 1);
    // Only advice: a refusal leaves ordinary pages, which work as well.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace tessella
