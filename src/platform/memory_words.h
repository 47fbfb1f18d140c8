// Whether a library's message says that an allocation failed: libtiff, the
// GDAL drivers and PROJ often report it only as a warning and go on with
// what they have (a tag left out, a system not read). Header-only, so the
// engine and the products above it judge GDAL's messages by the one rule.
#pragma once

#include <string.h>

namespace tessella {

// outOfMemoryNumber: the library gave its own number for it (GDAL's
// CPLE_OutOfMemory).
inline bool SaysOutOfMemory(bool outOfMemoryNumber, const char* message) {
    if (outOfMemoryNumber) return true;
    if (!message) return false;
    static const char* const kWords[] = {"out of memory",
                                         "cannot allocate",
                                         "failed to allocate",
                                         "no space for",
                                         "memory allocation failed",
                                         "malloc(",
                                         "calloc(",
                                         "realloc("};
    for (const char* words : kWords)
        if (::strcasestr(message, words)) return true;
    return false;
}

}  // namespace tessella
