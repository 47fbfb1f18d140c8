// The per-row loops of the grid walks, compiled for several instruction sets
// and chosen at run time for the machine (AVX-512, AVX2, SSE4, SSSE3, or the
// portable 128-bit fallback). Each gives, bit for bit, what the one-cell-at-
// a-time rule in its comment gives.
#pragma once

#include <cstdint>
#include <limits>

namespace tessella::kernels {

// The range seen so far; lo/hi start at +inf/-inf and move on strict
// comparisons only, so a tie between zeros keeps whichever lane saw it
// first (the caller settles a zero extreme's sign). fractional is set once a
// counted value v has v - floor(v) != 0 (infinity included).
struct RangeScan {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    bool any = false;
    bool fractional = false;
};

// Counted: v == v, v != noData, v != -9999 (the engine's validity rule).
// Also decides fractional.
void ScanValidRow(const float* row, int32_t width, float noData, RangeScan& scan);
// The same range without the whole-number test (fractional untouched).
void RangeOfValidRow(const float* row, int32_t width, float noData, RangeScan& scan);
// Counted: v == v and v != -128. fractional is not looked at.
void ScanRescaledRow(const float* row, int32_t width, RangeScan& scan);
// v = float((double(v) - lo) * s) for every cell with v == v and v != -128.
void RescaleRow(float* row, int32_t width, double lo, double s);

// Partial histograms a row is counted into.
constexpr int32_t kBinTables = 4;

// The valid cells of a row, with the sum and the sum of squares of their
// distances from a shift (in double, lane sums added at the row's end).
struct RowSums {
    int64_t count = 0;
    double sum = 0.0;
    double squares = 0.0;
};

// ++counts[k % kBinTables][bin] per valid cell, bin as ((v - lo) * 128) / span clamped
// to 0..127 (a non-finite quotient gives 0); slot 128 of each table takes
// the cells that are not valid. sums gets the row's sums about shift.
void CountBins(int32_t (*counts)[129], const float* row, int32_t width, float noData, float lo,
               float span, double shift, RowSums& sums);

// The same counts without the sums.
void CountBinsOnly(int32_t (*counts)[129], const float* row, int32_t width, float noData, float lo,
                   float span);
// The sums CountBins gives, bit for bit, without the counts.
void SumValidRow(const float* row, int32_t width, float noData, double shift, RowSums& sums);

// bins[c] = low byte of the truncated value for a valid value inside the
// int32 range, else 0.
void BinRow(const float* values, uint8_t* bins, int32_t width, float noData);

// seen[k] = 1 for every valid value whose truncation is k in 0..999; seen
// has 1001 entries, and seen[1000] must be 1 on entry.
void MarkCategories(const float* values, int32_t width, float noData, uint8_t* seen);

// slots[c] = values[c] - lowest for a valid value, span for a missing one;
// lowest must be a whole float32 and every valid value a whole number in
// lowest .. lowest + span - 1, span at most 2^24. The difference is taken in
// float32, where it is exact (a whole number below 2^24), so values beyond
// the int32 range get their slots too.
void WholeValueSlots(const float* row, int32_t width, float noData, float lowest, int32_t span,
                     int32_t* slots);

// Where values[c] == target, out[c] becomes 1 (or ORs 1 in when orInto):
// no other byte is written, so a zeroed row that has no match is never
// touched. Returns the first matching column (-1 for none) and sets last.
int32_t MarkMatches(uint8_t* out, const float* values, int32_t width, float target, bool orInto,
                    int32_t& last);

}  // namespace tessella::kernels
