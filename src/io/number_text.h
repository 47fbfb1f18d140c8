// Numbers written into text files in the "C" convention whatever locale the
// host has set: exactly the digits that "%f" and "%d" give there, and where
// six decimals would change a number, the shortest text that reads back as
// that very number.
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

// "%f" when its six decimals read back (as a double) to the same value,
// else the shortest text that does; room kFixedTextMax.
char* AppendExactReal(char* out, double value);
// The same for a float cell read back as a float; room kFloatFixedTextMax.
char* AppendExactFloat(char* out, float value);

}  // namespace tessella
