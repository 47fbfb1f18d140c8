/*
 * Reads how much physical memory the machine has and turns byte counts into short text. The two
 * functions share no state, and SizeText takes any count, including the UINT64_MAX that stands for
 * an unknown memory size.
 */
#include "platform/memory_limit.h"

#include <unistd.h>

#include <cstdio>

namespace tessella {

uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; the largest number then acts as no limit in a
    // comparison.
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::string SizeText(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // Formatted by hand rather than with %f, so no locale can put a comma in.
    const auto tenths = static_cast<uint64_t>(value * 10.0 + 0.5);
    // 1536 bytes make 15 tenths, "1.5 KiB"; 2048 make 20, "2 KiB" without ".0".
    if (tenths < 100 && tenths % 10 != 0)
        std::snprintf(text, sizeof text, "%llu.%llu %s",
                      static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10), kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%llu %s",
                      static_cast<unsigned long long>((tenths + 5) / 10), kUnits[unit]);
    return text;
}

}  // namespace tessella
