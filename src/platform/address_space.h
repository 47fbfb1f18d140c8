// Room in the process's address space, asked of the kernel before work whose
// allocations cannot fail gracefully: the C library ends the process when a
// thread's first use of a loaded library's thread-local data finds no memory,
// and GDAL aborts when some of its own allocations fail. Under a limit on the
// address space (RLIMIT_AS) such work is refused or given a held reserve
// instead of being started blind.
#pragma once

#include <cstddef>

namespace tessella {

// Whether bytes more of address space can be mapped now; the probe's mapping
// is given back at once and no page of it is touched.
bool AddressSpaceHasRoom(std::size_t bytes) noexcept;

// Address space held for a thread about to start: the thread gives it back
// (Release) just before the allocations that must not fail, while the thread
// that made the reserve waits, so the room is there for them.
class AddressSpaceReserve {
  public:
    AddressSpaceReserve() = default;
    explicit AddressSpaceReserve(std::size_t bytes) noexcept;  // empty when it cannot be had
    AddressSpaceReserve(AddressSpaceReserve&& other) noexcept;
    AddressSpaceReserve& operator=(AddressSpaceReserve&& other) noexcept;
    AddressSpaceReserve(const AddressSpaceReserve&) = delete;
    AddressSpaceReserve& operator=(const AddressSpaceReserve&) = delete;
    ~AddressSpaceReserve() { Release(); }

    explicit operator bool() const { return base_ != nullptr; }
    void Release() noexcept;

  private:
    void* base_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace tessella
