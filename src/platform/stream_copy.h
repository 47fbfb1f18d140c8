// Copies of blocks far larger than the caches, with stores that bypass them:
// the destination is not read before it is written, and the copy does not
// push the caller's working set out of the caches.
#pragma once

#include <cstddef>

namespace tessella {

// Above this many bytes in all, a whole-grid copy streams past the caches.
constexpr std::size_t kStreamCopyThreshold = std::size_t{16} << 20;

// The same bytes as memcpy; non-temporal stores where the processor has
// them. The stores are ordered before the function returns.
void StreamCopy(void* destination, const void* source, std::size_t bytes);

}  // namespace tessella
