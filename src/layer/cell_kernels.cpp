// Highway compiles this file once per instruction set (foreach_target); the
// dispatchers at the end pick the best one the processor has on first use.
// Comparisons and selections are written out rather than taken from Min/Max,
// whose treatment of NaN and signed zeros differs between instruction sets,
// except in the range scans, where no NaN reaches them and the sign of a zero
// extreme is settled afterwards.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "layer/cell_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "layer/bin_rule.h"
#include "layer/cell_kernels.h"
#include "tessella.h"

#include <cmath>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace tessella::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

using FloatTag = hn::ScalableTag<float>;
using IntTag = hn::RebindToSigned<FloatTag>;
constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
// Cells per batch of the loops that stage lane results in a small buffer:
// a multiple of every lane count.
constexpr int32_t kBatch = 64;

// The header's rule, one cell at a time; ValidLanes is its vector form.
inline bool ValidScalar(float v, float noData) {
    return TessellaCellIsValid(v, noData) != 0;
}

// a != b as C++ has it (true when either is NaN); Highway's Ne is the
// ordered comparison, false for NaN, which would turn a NaN no-data value
// into "no cell is valid".
template <class V>
inline auto Differs(V a, V b) {
    return hn::Not(hn::Eq(a, b));
}

template <class D>
inline hn::Mask<D> NoLanes(D d) {
    return hn::MaskFromVec(hn::Zero(d));
}

template <class D, class V>
inline hn::Mask<D> ValidLanes(D d, V v, V noData) {
    return hn::And(hn::And(hn::Eq(v, v), Differs(v, noData)),
                   Differs(v, hn::Set(d, TESSELLA_MISSING_VALUE)));
}

// Folds the lane accumulators into the scan in lane order with the one-cell
// rule's strict comparisons.
template <class D, class V>
inline void FoldLanes(D d, V lo, V hi, RangeScan& scan) {
    alignas(64) float los[kMaxLanes], his[kMaxLanes];
    hn::Store(lo, d, los);
    hn::Store(hi, d, his);
    for (std::size_t lane = 0; lane < hn::Lanes(d); ++lane) {
        scan.lo = los[lane] < scan.lo ? los[lane] : scan.lo;
        scan.hi = his[lane] > scan.hi ? his[lane] : scan.hi;
    }
}

// kRescaled: the rescaling's rule (not NaN, not -128) instead of validity;
// kWhole: the whole-number test too.
template <bool kRescaled, bool kWhole>
void ScanRow(const float* row, int32_t width, float noData, RangeScan& scan) {
    const FloatTag d;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto plusInf = hn::Set(d, std::numeric_limits<float>::infinity());
    const auto minusInf = hn::Set(d, -std::numeric_limits<float>::infinity());
    const auto noDatas = hn::Set(d, noData);
    const auto marker = hn::Set(d, -128.0f);
    const auto zero = hn::Zero(d);
    // Two independent accumulators, so consecutive lane groups do not wait
    // on each other (four would no longer fit the registers). Lanes that do not count hold
    // +inf/-inf and never win, so NaN never reaches Min/Max; between equal values only the sign of
    // a zero can differ, and a zero extreme is settled by the caller.
    auto lo0 = plusInf, lo1 = plusInf;
    auto hi0 = minusInf, hi1 = minusInf;
    auto any = NoLanes(d);
    auto fractional = NoLanes(d);
    auto step = [&](const float* at, auto& lo, auto& hi) {
        const auto v = hn::LoadU(d, at);
        const auto counted =
            kRescaled ? hn::And(hn::Eq(v, v), Differs(v, marker)) : ValidLanes(d, v, noDatas);
        any = hn::Or(any, counted);
        lo = hn::Min(lo, hn::IfThenElse(counted, v, plusInf));
        hi = hn::Max(hi, hn::IfThenElse(counted, v, minusInf));
        if (kWhole) {
            const auto whole = hn::Eq(hn::Sub(v, hn::Floor(v)), zero);
            fractional = hn::Or(fractional, hn::AndNot(whole, counted));
        }
    };
    int32_t c = 0;
    for (; c + 2 * n <= width; c += 2 * n) {
        step(row + c, lo0, hi0);
        step(row + c + n, lo1, hi1);
    }
    for (; c + n <= width; c += n)
        step(row + c, lo0, hi0);
    FoldLanes(d, hn::Min(lo0, lo1), hn::Max(hi0, hi1), scan);
    scan.any = scan.any || !hn::AllFalse(d, any);
    if (kWhole) scan.fractional = scan.fractional || !hn::AllFalse(d, fractional);
    for (; c < width; ++c) {
        const float v = row[c];
        const bool counted = kRescaled ? (v == v && v != -128.0f) : ValidScalar(v, noData);
        if (!counted) continue;
        scan.any = true;
        scan.lo = v < scan.lo ? v : scan.lo;
        scan.hi = v > scan.hi ? v : scan.hi;
        if (kWhole && !(v - std::floor(v) == 0.0f)) scan.fractional = true;
    }
}

}  // namespace

void ScanValidRowImpl(const float* row, int32_t width, float noData, RangeScan& scan) {
    ScanRow<false, true>(row, width, noData, scan);
}

void RangeOfValidRowImpl(const float* row, int32_t width, float noData, RangeScan& scan) {
    ScanRow<false, false>(row, width, noData, scan);
}

void ScanRescaledRowImpl(const float* row, int32_t width, RangeScan& scan) {
    ScanRow<true, false>(row, width, 0.0f, scan);
}

void RescaleRowImpl(float* row, int32_t width, double lo, double s) {
    int32_t c = 0;
#if HWY_TARGET != HWY_SCALAR  // a single lane has no halves; the cell loop does it all
    const FloatTag d;
    const hn::Half<FloatTag> dh;
    const hn::Repartition<double, FloatTag> dd;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto los = hn::Set(dd, lo), scales = hn::Set(dd, s);
    const auto marker = hn::Set(d, -128.0f);
    for (; c + n <= width; c += n) {
        const auto v = hn::LoadU(d, row + c);
        const auto low = hn::PromoteTo(dd, hn::LowerHalf(dh, v));
        const auto high = hn::PromoteTo(dd, hn::UpperHalf(dh, v));
        const auto scaled = hn::Combine(d, hn::DemoteTo(dh, hn::Mul(hn::Sub(high, los), scales)),
                                        hn::DemoteTo(dh, hn::Mul(hn::Sub(low, los), scales)));
        const auto counted = hn::And(hn::Eq(v, v), Differs(v, marker));
        hn::StoreU(hn::IfThenElse(counted, scaled, v), d, row + c);
    }
#endif
    for (; c < width; ++c) {
        const float v = row[c];
        if (v == v && v != -128.0f) row[c] = static_cast<float>((static_cast<double>(v) - lo) * s);
    }
}

// The valid lanes of v widened to doubles, the others 0, in two halves.
// A lane's weight (1 or 0) multiplies rather than selects, so the lanes of
// a NaN cell end as 0 too.
#if HWY_TARGET != HWY_SCALAR
template <class DF, class V, class DD, class VD>
inline void WidenValid(DF d, DD dd, V v, V noDatas, VD& low, VD& high, VD& lowWeight,
                       VD& highWeight) {
    const hn::Half<DF> dh;
    const auto valid = ValidLanes(d, v, noDatas);
    const auto kept = hn::IfThenElseZero(valid, v);
    const auto weight = hn::IfThenElseZero(valid, hn::Set(d, 1.0f));
    low = hn::PromoteTo(dd, hn::LowerHalf(dh, kept));
    high = hn::PromoteTo(dd, hn::UpperHalf(dh, kept));
    lowWeight = hn::PromoteTo(dd, hn::LowerHalf(dh, weight));
    highWeight = hn::PromoteTo(dd, hn::UpperHalf(dh, weight));
}
#endif

// Count, sum and sum of squares of (v - shift) over the valid lanes, in
// double lanes added up at the end of a row.
struct MomentLanes {
#if HWY_TARGET != HWY_SCALAR
    using DoubleTag = hn::Repartition<double, FloatTag>;
    using Doubles = hn::Vec<DoubleTag>;
    DoubleTag dd;
    Doubles shifts, sums = hn::Zero(dd), squares = hn::Zero(dd), weights = hn::Zero(dd);
    explicit MomentLanes(double shift) : shifts(hn::Set(dd, shift)) {}
    template <class V>
    void Add(V v, V noDatas) {
        Doubles low, high, lowWeight, highWeight;
        WidenValid(FloatTag(), dd, v, noDatas, low, high, lowWeight, highWeight);
        const auto lowDelta = hn::Mul(hn::Sub(low, shifts), lowWeight);
        const auto highDelta = hn::Mul(hn::Sub(high, shifts), highWeight);
        sums = hn::Add(sums, hn::Add(lowDelta, highDelta));
        squares = hn::MulAdd(lowDelta, lowDelta, hn::MulAdd(highDelta, highDelta, squares));
        weights = hn::Add(weights, hn::Add(lowWeight, highWeight));
    }
    void Finish(RowSums& into) const {
        into.count += static_cast<int64_t>(hn::GetLane(hn::SumOfLanes(dd, weights)));
        into.sum += hn::GetLane(hn::SumOfLanes(dd, sums));
        into.squares += hn::GetLane(hn::SumOfLanes(dd, squares));
    }
#else
    explicit MomentLanes(double) {}
    template <class V>
    void Add(V, V) {}
    void Finish(RowSums&) const {}
#endif
};

inline void AddMomentScalar(RowSums& into, float v, double shift) {
    const double delta = static_cast<double>(v) - shift;
    ++into.count;
    into.sum += delta;
    into.squares += delta * delta;
}

// BinOf's rule on every lane: a quotient that is not finite goes to bin 0,
// the rest is held to 0..127 at both ends before it is converted, so no
// range a caller passes (values below or above it, infinite or NaN ends, an
// empty or reversed span, overflowing products) can make an index outside
// the table. Ordered comparisons are false for NaN, so only a quotient in
// (0, inf) is kept; Min then sees no NaN and no negative zero.
template <class D, class V>
inline V BinLanes(D d, V t) {
    const auto inside = hn::And(hn::Gt(t, hn::Zero(d)),
                                hn::Lt(t, hn::Set(d, std::numeric_limits<float>::infinity())));
    return hn::Min(hn::IfThenElseZero(inside, t), hn::Set(d, 127.0f));
}

// The histogram with the moments (kMoments) or alone.
template <bool kMoments>
void CountBinsOf(int32_t (*counts)[129], const float* row, int32_t width, float noData, float lo,
                 float span, double shift, RowSums& sums) {
    const FloatTag d;
    const IntTag di;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto noDatas = hn::Set(d, noData), los = hn::Set(d, lo), spans = hn::Set(d, span);
    const auto scale = hn::Set(d, 128.0f);
    const auto skipped = hn::Set(di, 128);
    alignas(64) int32_t bins[kBatch];
    MomentLanes moments(shift);
    sums = RowSums{};
    int32_t c = 0;
    for (; c + kBatch <= width; c += kBatch) {
        for (int32_t k = 0; k < kBatch; k += n) {
            const auto v = hn::LoadU(d, row + c + k);
            const auto valid = ValidLanes(d, v, noDatas);
            if constexpr (kMoments) moments.Add(v, noDatas);
            const auto t = BinLanes(d, hn::Div(hn::Mul(hn::Sub(v, los), scale), spans));
            // Every lane is in 0..127 by now, a missing cell's too, so all are
            // converted safely; missing cells then go to the spare slot.
            const auto bin =
                hn::IfThenElse(hn::RebindMask(di, valid), hn::ConvertTo(di, t), skipped);
            hn::Store(bin, di, bins + k);
        }
        // The bins are read back from memory: taking them out of the
        // registers lane by lane costs more than the loads.
        asm volatile("" : : "r"(bins) : "memory");
        // Spread over several tables, consecutive increments of one bin (the
        // rule in a smooth raster) do not wait for each other. Eight tables
        // measured no faster than four.
        for (int32_t k = 0; k < kBatch; k += kBinTables)
            for (int32_t t = 0; t < kBinTables; ++t)
                ++counts[t][bins[k + t]];
    }
    for (; c < width; ++c) {
        const float v = row[c];
        if (!ValidScalar(v, noData)) continue;
        ++counts[0][BinOf(v, lo, span)];
        if constexpr (kMoments) AddMomentScalar(sums, v, shift);
    }
    if constexpr (kMoments) {
        moments.Finish(sums);
#if HWY_TARGET == HWY_SCALAR
        for (int32_t k = 0; k < width - width % kBatch; ++k)
            if (ValidScalar(row[k], noData)) AddMomentScalar(sums, row[k], shift);
#endif
    }
}

void CountBinsImpl(int32_t (*counts)[129], const float* row, int32_t width, float noData, float lo,
                   float span, double shift, RowSums& sums) {
    CountBinsOf<true>(counts, row, width, noData, lo, span, shift, sums);
}

void CountBinsOnlyImpl(int32_t (*counts)[129], const float* row, int32_t width, float noData,
                       float lo, float span) {
    RowSums unused;
    CountBinsOf<false>(counts, row, width, noData, lo, span, 0.0, unused);
}

// The moments CountBins takes, in the same order of additions, without the
// histogram.
void SumValidRowImpl(const float* row, int32_t width, float noData, double shift, RowSums& sums) {
    const FloatTag d;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto noDatas = hn::Set(d, noData);
    MomentLanes moments(shift);
    sums = RowSums{};
    int32_t c = 0;
    for (; c + kBatch <= width; c += kBatch)
        for (int32_t k = 0; k < kBatch; k += n)
            moments.Add(hn::LoadU(d, row + c + k), noDatas);
    for (; c < width; ++c)
        if (ValidScalar(row[c], noData)) AddMomentScalar(sums, row[c], shift);
    moments.Finish(sums);
#if HWY_TARGET == HWY_SCALAR
    for (int32_t k = 0; k < width - width % kBatch; ++k)
        if (ValidScalar(row[k], noData)) AddMomentScalar(sums, row[k], shift);
#endif
}

void BinRowImpl(const float* values, uint8_t* bins, int32_t width, float noData) {
    const FloatTag d;
    const IntTag di;
    const hn::RebindToUnsigned<IntTag> du;
    const hn::Rebind<uint8_t, IntTag> d8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto noDatas = hn::Set(d, noData);
    const auto lowest = hn::Set(d, -2147483904.0f), highest = hn::Set(d, 2147483648.0f);
    const auto missing = hn::Set(d, TESSELLA_MISSING_VALUE);
    int32_t c = 0;
    for (; c + n <= width; c += n) {
        const auto v = hn::LoadU(d, values + c);
        // Inside the int32 range (NaN is not) and neither missing marker:
        // those lanes keep their truncation. Only values inside the range
        // are converted (a lane-by-lane target would convert NaN in C++).
        const auto fits = hn::And(hn::Gt(v, lowest), hn::Lt(v, highest));
        const auto kept = hn::And(fits, hn::And(Differs(v, noDatas), Differs(v, missing)));
        const auto whole = hn::IfThenElseZero(hn::RebindMask(di, kept),
                                              hn::ConvertTo(di, hn::IfThenElseZero(fits, v)));
        hn::StoreU(hn::TruncateTo(d8, hn::BitCast(du, whole)), d8, bins + c);
    }
    for (; c < width; ++c) {
        const float v = values[c];
        const bool fits = v > -2147483904.0f && v < 2147483648.0f;
        bins[c] =
            ValidScalar(v, noData) && fits ? static_cast<uint8_t>(static_cast<int32_t>(v)) : 0;
    }
}

void MarkCategoriesImpl(const float* values, int32_t width, float noData, uint8_t* seen) {
    const FloatTag d;
    const IntTag di;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto noDatas = hn::Set(d, noData);
    const auto below = hn::Set(d, -1.0f), above = hn::Set(d, 1000.0f);
    const auto missing = hn::Set(d, TESSELLA_MISSING_VALUE);
    const auto spare = hn::Set(di, 1000);
    alignas(64) int32_t indices[kBatch];
    int32_t c = 0;
    for (; c + kBatch <= width; c += kBatch) {
        for (int32_t k = 0; k < kBatch; k += n) {
            const auto v = hn::LoadU(d, values + c + k);
            // (-1, 1000) is exactly the range whose truncation lands in
            // 0..999; NaN fails it, so only noData and -9999 need a test.
            const auto counted = hn::And(hn::And(hn::Gt(v, below), hn::Lt(v, above)),
                                         hn::And(Differs(v, noDatas), Differs(v, missing)));
            const auto whole = hn::ConvertTo(di, hn::IfThenElseZero(counted, v));
            hn::Store(hn::IfThenElse(hn::RebindMask(di, counted), whole, spare), di, indices + k);
        }
        // Once a layer's categories have all been seen, a batch only reads
        // flags: loads are cheap where a store per cell is not.
        uint8_t allSeen = 1;
        for (int32_t k = 0; k < kBatch; ++k)
            allSeen &= seen[indices[k]];
        if (allSeen) continue;
        for (int32_t k = 0; k < kBatch; ++k)
            seen[indices[k]] = 1;
    }
    for (; c < width; ++c) {
        const float v = values[c];
        if (v > -1.0f && v < 1000.0f && v != noData && v != TESSELLA_MISSING_VALUE)
            seen[static_cast<int32_t>(v)] = 1;
    }
}

void WholeValueSlotsImpl(const float* row, int32_t width, float noData, float lowest, int32_t span,
                         int32_t* slots) {
    const FloatTag d;
    const IntTag di;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto noDatas = hn::Set(d, noData), firsts = hn::Set(d, lowest);
    const auto missing = hn::Set(di, span);
    int32_t c = 0;
    for (; c + n <= width; c += n) {
        const auto v = hn::LoadU(d, row + c);
        const auto valid = ValidLanes(d, v, noDatas);
        // Lanes of missing cells may hold anything; they are not converted.
        const auto slot = hn::ConvertTo(di, hn::Sub(hn::IfThenElse(valid, v, firsts), firsts));
        hn::StoreU(hn::IfThenElse(hn::RebindMask(di, valid), slot, missing), di, slots + c);
    }
    for (; c < width; ++c)
        slots[c] = ValidScalar(row[c], noData) ? static_cast<int32_t>(row[c] - lowest) : span;
}

int32_t MarkMatchesImpl(uint8_t* out, const float* values, int32_t width, float target, bool orInto,
                        int32_t& last) {
    const FloatTag d;
    const int32_t n = static_cast<int32_t>(hn::Lanes(d));
    const auto targets = hn::Set(d, target);
    int32_t first = -1;
    last = -1;
    auto mark = [&](int32_t c) {
        out[c] = orInto ? static_cast<uint8_t>(out[c] | 1) : 1;
        if (first < 0) first = c;
        last = c;
    };
    int32_t c = 0;
    for (; c + n <= width; c += n) {
        const auto match = hn::Eq(hn::LoadU(d, values + c), targets);
        if (hn::AllFalse(d, match)) continue;
        uint8_t bits[8] = {};
        hn::StoreMaskBits(d, match, bits);
        uint64_t word;
        std::memcpy(&word, bits, sizeof word);
        for (; word; word &= word - 1)
            mark(c + __builtin_ctzll(word));
    }
    for (; c < width; ++c)
        if (values[c] == target) mark(c);
    return first;
}

}  // namespace tessella::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tessella::kernels {

HWY_EXPORT(ScanValidRowImpl);
HWY_EXPORT(RangeOfValidRowImpl);
HWY_EXPORT(ScanRescaledRowImpl);
HWY_EXPORT(RescaleRowImpl);
HWY_EXPORT(CountBinsImpl);
HWY_EXPORT(CountBinsOnlyImpl);
HWY_EXPORT(SumValidRowImpl);
HWY_EXPORT(BinRowImpl);
HWY_EXPORT(MarkCategoriesImpl);
HWY_EXPORT(MarkMatchesImpl);
HWY_EXPORT(WholeValueSlotsImpl);

void ScanValidRow(const float* row, int32_t width, float noData, RangeScan& scan) {
    HWY_DYNAMIC_DISPATCH(ScanValidRowImpl)(row, width, noData, scan);
}
void RangeOfValidRow(const float* row, int32_t width, float noData, RangeScan& scan) {
    HWY_DYNAMIC_DISPATCH(RangeOfValidRowImpl)(row, width, noData, scan);
}
void ScanRescaledRow(const float* row, int32_t width, RangeScan& scan) {
    HWY_DYNAMIC_DISPATCH(ScanRescaledRowImpl)(row, width, scan);
}
void RescaleRow(float* row, int32_t width, double lo, double s) {
    HWY_DYNAMIC_DISPATCH(RescaleRowImpl)(row, width, lo, s);
}
void CountBins(int32_t (*counts)[129], const float* row, int32_t width, float noData, float lo,
               float span, double shift, RowSums& sums) {
    HWY_DYNAMIC_DISPATCH(CountBinsImpl)(counts, row, width, noData, lo, span, shift, sums);
}
void CountBinsOnly(int32_t (*counts)[129], const float* row, int32_t width, float noData, float lo,
                   float span) {
    HWY_DYNAMIC_DISPATCH(CountBinsOnlyImpl)(counts, row, width, noData, lo, span);
}
void SumValidRow(const float* row, int32_t width, float noData, double shift, RowSums& sums) {
    HWY_DYNAMIC_DISPATCH(SumValidRowImpl)(row, width, noData, shift, sums);
}
void BinRow(const float* values, uint8_t* bins, int32_t width, float noData) {
    HWY_DYNAMIC_DISPATCH(BinRowImpl)(values, bins, width, noData);
}
void MarkCategories(const float* values, int32_t width, float noData, uint8_t* seen) {
    HWY_DYNAMIC_DISPATCH(MarkCategoriesImpl)(values, width, noData, seen);
}
void WholeValueSlots(const float* row, int32_t width, float noData, float lowest, int32_t span,
                     int32_t* slots) {
    HWY_DYNAMIC_DISPATCH(WholeValueSlotsImpl)(row, width, noData, lowest, span, slots);
}
int32_t MarkMatches(uint8_t* out, const float* values, int32_t width, float target, bool orInto,
                    int32_t& last) {
    return HWY_DYNAMIC_DISPATCH(MarkMatchesImpl)(out, values, width, target, orInto, last);
}

}  // namespace tessella::kernels
#endif  // HWY_ONCE
