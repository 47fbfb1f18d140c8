// Numbers read from text files exactly as the C runtime reads them in the
// "C" locale, whatever locale the host process has set: a decimal comma in
// the host's locale must never change what a header in a file means.
#pragma once

#include <cstdint>

namespace tessella {

// The value atof gives under the "C" locale: leading white space skipped,
// the longest leading number taken (decimal, hexadecimal, inf, nan), 0 when
// the text does not begin with one.
double ParseLeadingDouble(const char* text);

// The value strtol gives in base 10 under the "C" locale, clamped to the
// 64-bit range on overflow; 0 when the text does not begin with a number.
int64_t ParseLeadingInteger(const char* text);

}  // namespace tessella
