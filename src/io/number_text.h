// Numbers written into text files in the "C" convention whatever locale the
// host has set: exactly the digits that "%f" and "%d" give there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessella {

// Room for any double printed with six decimals ("%f"), sign included.
constexpr std::size_t kFixedTextMax = 320;
// Room for any float (widened to double) printed with six decimals.
constexpr std::size_t kFloatFixedTextMax = 48;
// Room for any int32 printed as "%d".
constexpr std::size_t kIntTextMax = 12;

// Each writes at out and returns the end of what it wrote (no terminator);
// the caller provides the room given above.
char* AppendFixed6(char* out, double value);
// The same for a float cell, which needs only kFloatFixedTextMax of room.
char* AppendFloatFixed6(char* out, float value);
char* AppendInt(char* out, int32_t value);

}  // namespace tessella
