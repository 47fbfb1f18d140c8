// Fresh zeroed blocks that are about to be written all over: asking the
// system for large pages turns thousands of first-touch page faults into a
// few dozen.
#pragma once

#include <cstddef>

namespace tessella {

// Advises large pages for the whole 2 MiB pages inside the block; nothing
// happens for small blocks or where the system has no such advice. The
// contents are unchanged.
void AdviseLargePages(void* block, std::size_t bytes);

}  // namespace tessella
