// The counter behind AllocationShouldFail. Tests arm it from one thread; a
// worker thread's allocations are counted in the same sequence.
#include "platform/allocation_fault.h"

#include <atomic>

namespace tessella {

namespace allocation_fault_detail {
bool gArmed = false;
}

namespace {
std::atomic<int64_t> gTarget{0};
std::atomic<int64_t> gCounted{0};
std::atomic<bool> gFired{false};
}  // namespace

namespace allocation_fault_detail {
bool CountAndDecide() noexcept {
    const int64_t n = gCounted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != gTarget.load(std::memory_order_relaxed)) return false;
    gFired.store(true, std::memory_order_relaxed);
    return true;
}
}  // namespace allocation_fault_detail

void FailNthAllocation(int64_t n) noexcept {
    allocation_fault_detail::gArmed = false;
    gCounted.store(0);
    gFired.store(false);
    gTarget.store(n > 0 ? n : 0);
    allocation_fault_detail::gArmed = n > 0;
}

int64_t AllocationsCounted() noexcept {
    return gCounted.load();
}

bool AllocationFaultFired() noexcept {
    return gFired.load();
}

AllocationFaultPause::AllocationFaultPause() noexcept : wasArmed_(allocation_fault_detail::gArmed) {
    allocation_fault_detail::gArmed = false;
}

AllocationFaultPause::~AllocationFaultPause() {
    allocation_fault_detail::gArmed = wasArmed_;
}

}  // namespace tessella
