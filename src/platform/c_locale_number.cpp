// POSIX implementation: the C runtime's own parsers with an explicit "C"
// locale object, so results match atof/atoi digit for digit without touching
// the process (or thread) locale.
#include "platform/c_locale_number.h"

#include <locale.h>
#include <stdlib.h>

namespace tessella {

namespace {

// Made once and kept for the life of the process; newlocale for "C" does
// not fail on glibc, but a null object falls back to the thread's locale.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

double ParseLeadingDouble(const char* text) {
    if (!text) return 0.0;
    if (locale_t c = CLocale()) return strtod_l(text, nullptr, c);
    return strtod(text, nullptr);
}

int64_t ParseLeadingInteger(const char* text) {
    if (!text) return 0;
    static_assert(sizeof(long) == sizeof(int64_t), "long is 64-bit on this platform");
    if (locale_t c = CLocale()) return strtol_l(text, nullptr, 10, c);
    return strtol(text, nullptr, 10);
}

}  // namespace tessella
