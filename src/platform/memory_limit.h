// What the machine can hold, and sizes in words a reason can carry.
#pragma once

#include <cstdint>
#include <string>

namespace tessella {

// Bytes of physical memory; a grid beyond it could only be had by
// overcommitting, and filling it would bring the host down.
uint64_t PhysicalMemoryBytes();

// "37 GiB", "512 MiB", "12 KiB", "100 bytes" (binary units, one decimal
// below ten).
std::string SizeText(uint64_t bytes);

}  // namespace tessella
