// Four float32 lanes through the compilers' vector extensions (one SSE2
// register on any x86-64, NEON elsewhere). Comparisons give all-ones
// lanes; selections are bitwise, so no lane ever goes through an undefined
// conversion.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tessella::lanes {

constexpr int kWidth = 4;
typedef float Floats __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));
// Half a lane group in float64, for arithmetic that must be done in doubles.
typedef double Doubles __attribute__((vector_size(16)));
typedef float FloatPair __attribute__((vector_size(8)));

inline Floats Load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, Floats v) {
    std::memcpy(p, &v, sizeof v);
}
inline Floats Splat(float value) {
    return value - Floats{};  // x - 0 keeps the sign of a zero; 0 + x would not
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

inline Doubles SplatDouble(double value) {
    return value - Doubles{};
}
// Lanes 0-1 (half 0) or 2-3 (half 1), widened exactly to float64.
inline Doubles Widen(Floats v, int half) {
    return half == 0 ? __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), Doubles)
                     : __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), Doubles);
}
// Both halves rounded to float32 and joined again.
inline Floats Narrow(Doubles low, Doubles high) {
    const FloatPair a = __builtin_convertvector(low, FloatPair);
    const FloatPair b = __builtin_convertvector(high, FloatPair);
    return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}

// mask ? a : b, lane by lane (mask lanes are 0 or all ones).
inline Floats Select(Ints mask, Floats a, Floats b) {
    return AsFloats((mask & AsInts(a)) | (~mask & AsInts(b)));
}
inline Ints SelectInt(Ints mask, Ints a, Ints b) {
    return (mask & a) | (~mask & b);
}

// a < b ? a : b and a > b ? a : b, lane by lane, with exactly those
// semantics for NaN and signed zeros (the second operand wins a tie or NaN),
// which is also what the SSE instructions do.
inline Floats Min(Floats a, Floats b) {
#if defined(__SSE2__)
    return reinterpret_cast<Floats>(
        _mm_min_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
#else
    return Select(a < b, a, b);
#endif
}
inline Floats Max(Floats a, Floats b) {
#if defined(__SSE2__)
    return reinterpret_cast<Floats>(
        _mm_max_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
#else
    return Select(a > b, a, b);
#endif
}

// Truncation toward zero to int32 and back. Lanes beyond the int32 range,
// infinities and NaN come back as -2147483648 (the hardware's answer, made
// explicit where there is no such instruction).
inline Floats TruncateRoundTrip(Floats v) {
#if defined(__SSE2__)
    return __builtin_convertvector(
        reinterpret_cast<Ints>(_mm_cvttps_epi32(reinterpret_cast<__m128>(v))), Floats);
#else
    const Ints inRange = (v > Splat(-2147483904.0f)) & (v < Splat(2147483648.0f));
    const Ints truncated = __builtin_convertvector(Select(inRange, v, Splat(0.0f)), Ints);
    return __builtin_convertvector(SelectInt(inRange, truncated, SplatInt(INT32_MIN)), Floats);
#endif
}

// Truncation toward zero of lanes known to lie within the int32 range.
inline Ints TruncateToInts(Floats v) {
#if defined(__SSE2__)
    return reinterpret_cast<Ints>(_mm_cvttps_epi32(reinterpret_cast<__m128>(v)));
#else
    return __builtin_convertvector(v, Ints);
#endif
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
