// Four float32 lanes through the compilers' vector extensions (one SSE2
// register on any x86-64, NEON elsewhere). Comparisons give all-ones
// lanes; selections are bitwise, so no lane ever goes through an undefined
// conversion.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessella::lanes {

constexpr int kWidth = 4;
typedef float Floats __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));

inline Floats Load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline Floats Splat(float value) {
    return Floats{} + value;
}
inline Ints SplatInt(int32_t value) {
    return Ints{} + value;
}

inline Ints AsInts(Floats v) {
    Ints i;
    std::memcpy(&i, &v, sizeof i);
    return i;
}
inline Floats AsFloats(Ints i) {
    Floats v;
    std::memcpy(&v, &i, sizeof v);
    return v;
}

// mask ? a : b, lane by lane (mask lanes are 0 or all ones).
inline Floats Select(Ints mask, Floats a, Floats b) {
    return AsFloats((mask & AsInts(a)) | (~mask & AsInts(b)));
}
inline Ints SelectInt(Ints mask, Ints a, Ints b) {
    return (mask & a) | (~mask & b);
}

// Lanes that hold a valid value: not NaN, not noData, not -9999.
inline Ints ValidLanes(Floats v, Floats noData) {
    const Floats missing = Splat(-9999.0f);
    return (v == v) & (v != noData) & (v != missing);
}

inline bool AnyLane(Ints mask) {
    int32_t lanes[kWidth];
    std::memcpy(lanes, &mask, sizeof lanes);
    int32_t any = 0;
    for (int32_t lane : lanes)
        any |= lane;
    return any != 0;
}

}  // namespace tessella::lanes
