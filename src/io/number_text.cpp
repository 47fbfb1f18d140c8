// std::to_chars prints exactly the digits of printf in the "C" locale, so it
// is both exact and independent of setlocale.
#include "io/number_text.h"

#include <charconv>

namespace tessella {

char* AppendFixed6(char* out, double value) {
    return std::to_chars(out, out + kFixedTextMax, value, std::chars_format::fixed, 6).ptr;
}

char* AppendFloatFixed6(char* out, float value) {
    return std::to_chars(out, out + kFloatFixedTextMax, static_cast<double>(value),
                         std::chars_format::fixed, 6)
        .ptr;
}

char* AppendInt(char* out, int32_t value) {
    return std::to_chars(out, out + kIntTextMax, value).ptr;
}

}  // namespace tessella
