// std::to_chars prints exactly the digits of printf in the "C" locale, and
// std::from_chars reads them back the same way, so both are exact and
// independent of setlocale.
#include "io/number_text.h"

#include <charconv>
#include <cstring>

namespace tessella {

namespace {

// True when text reads back as exactly the bits of value (so -0 stays -0).
template <typename Real>
bool ReadsBackAs(const char* text, const char* end, Real value) {
    Real back{};
    const auto [stop, error] = std::from_chars(text, end, back);
    return error == std::errc() && stop == end && std::memcmp(&back, &value, sizeof value) == 0;
}

}  // namespace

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

char* AppendExactReal(char* out, double value) {
    char* end = AppendFixed6(out, value);
    if (ReadsBackAs(out, end, value)) return end;
    return std::to_chars(out, out + kFixedTextMax, value).ptr;
}

char* AppendExactFloat(char* out, float value) {
    char* end = AppendFloatFixed6(out, value);
    if (ReadsBackAs(out, end, value)) return end;
    return std::to_chars(out, out + kFloatFixedTextMax, value).ptr;
}

}  // namespace tessella
