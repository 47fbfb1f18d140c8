// A test hook that makes the engine's own allocations fail on purpose: the
// Nth allocation counted from arming fails, once. Unarmed, asking costs one
// load of a flag that is never set outside tests.
#pragma once

#include <cstdint>

namespace tessella {

namespace allocation_fault_detail {
extern bool gArmed;
bool CountAndDecide() noexcept;
}  // namespace allocation_fault_detail

// Whether the allocation about to be made must fail. Every allocation site
// of the engine (heap blocks, heap records, mask, bitmap and overlay
// buffers) asks before allocating; a test program's operator new may ask too.
inline bool AllocationShouldFail() noexcept {
    if (__builtin_expect(!allocation_fault_detail::gArmed, 1)) return false;
    return allocation_fault_detail::CountAndDecide();
}

// Arms the hook: the nth allocation from now fails (n >= 1); 0 disarms.
void FailNthAllocation(int64_t n) noexcept;
// Allocations counted since the hook was last armed, and whether the armed
// failure has happened.
int64_t AllocationsCounted() noexcept;
bool AllocationFaultFired() noexcept;
// Stops counting for the life of the scope (the test's own bookkeeping).
class AllocationFaultPause {
  public:
    AllocationFaultPause() noexcept;
    ~AllocationFaultPause();
    AllocationFaultPause(const AllocationFaultPause&) = delete;
    AllocationFaultPause& operator=(const AllocationFaultPause&) = delete;

  private:
    bool wasArmed_;
};

}  // namespace tessella
