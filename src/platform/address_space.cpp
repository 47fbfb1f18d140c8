// Address-space probes and reserves: mappings that no page is ever touched
// in, so they cost nothing but the room they count for.
#include "platform/address_space.h"

#include <sys/mman.h>

#include <utility>

namespace tessella {

namespace {

void* MapUntouched(std::size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    // The kernel counts even a PROT_NONE mapping against RLIMIT_AS, so success shows the room
    // exists.
    void* base =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}

}  // namespace

bool AddressSpaceHasRoom(std::size_t bytes) noexcept {
    // MapUntouched gives null for zero bytes too, which would read as no room below.
    if (bytes == 0) return true;
    void* base = MapUntouched(bytes);
    if (!base) return false;
    munmap(base, bytes);
    return true;
}

// base_ is declared before bytes_, so it is already set when bytes_ tests it.
AddressSpaceReserve::AddressSpaceReserve(std::size_t bytes) noexcept
    : base_(MapUntouched(bytes)), bytes_(base_ ? bytes : 0) {}

AddressSpaceReserve::AddressSpaceReserve(AddressSpaceReserve&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

AddressSpaceReserve& AddressSpaceReserve::operator=(AddressSpaceReserve&& other) noexcept {
    // A self-move would otherwise unmap the held range and leave the reserve empty.
    if (this != &other) {
        Release();
        base_ = std::exchange(other.base_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

// Clearing both fields lets the destructor follow an explicit Release without unmapping addresses
// that may since have been reused.
void AddressSpaceReserve::Release() noexcept {
    if (!base_) return;
    munmap(base_, bytes_);
    base_ = nullptr;
    bytes_ = 0;
}

}  // namespace tessella
