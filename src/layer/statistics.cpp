// The statistics pass walks the grid twice: once for the range, once for the
// histogram. A mask is stretched onto the layer by nearest neighbour through
// two index tables (mask row per layer row, mask column per layer column), so
// the cells counted are exactly those of a per-cell stretched grid without
// building one.
#include "layer/statistics.h"

#include "platform/float_lanes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace tessella {

namespace {

struct Range {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    bool any = false;
};

// Which cells a walk counts: the statistics count valid values, the
// rescaling every value but -128 and NaN. Each rule answers for one cell and
// for a lane group alike.
struct ValidCells {
    float noData;
    bool Counts(float v) const { return IsValidValue(v, noData); }
    lanes::Ints Counts(lanes::Floats v) const { return lanes::ValidLanes(v, lanes::Splat(noData)); }
};
struct RescaledCells {
    bool Counts(float v) const { return v == v && v != -128.0f; }
    lanes::Ints Counts(lanes::Floats v) const { return (v == v) & (v != lanes::Splat(-128.0f)); }
};

// Starting from +inf/-inf with strict comparisons gives the same answer as
// "first value sets both" for every value but the sign of a zero: lanes see
// the cells out of order, so a zero extreme is settled afterwards
// (SettleZeroSign).
template <typename Rule>
inline void AddToRange(Range& range, const float* row, int32_t width, const Rule& rule) {
    using namespace lanes;
    const Floats plusInf = Splat(std::numeric_limits<float>::infinity());
    const Floats minusInf = -plusInf;
    Floats lo = Splat(range.lo), hi = Splat(range.hi);
    Ints any = SplatInt(range.any ? -1 : 0);
    int32_t c = 0;
    for (; c + kWidth <= width; c += kWidth) {
        const Floats v = Load(row + c);
        const Ints counted = rule.Counts(v);
        any |= counted;
        const Floats forLo = Select(counted, v, plusInf);
        const Floats forHi = Select(counted, v, minusInf);
        lo = Min(forLo, lo);
        hi = Max(forHi, hi);
    }
    float rangeLo = range.lo, rangeHi = range.hi;
    for (int lane = 0; lane < kWidth; ++lane) {
        rangeLo = lo[lane] < rangeLo ? lo[lane] : rangeLo;
        rangeHi = hi[lane] > rangeHi ? hi[lane] : rangeHi;
    }
    bool anyCounted = AnyLane(any);
    for (; c < width; ++c) {
        const float v = row[c];
        if (!rule.Counts(v)) continue;
        anyCounted = true;
        rangeLo = v < rangeLo ? v : rangeLo;
        rangeHi = v > rangeHi ? v : rangeHi;
    }
    range.lo = rangeLo;
    range.hi = rangeHi;
    range.any = anyCounted;
}

// The sequential rule keeps the first cell that equals the extreme; for a
// zero extreme that decides its sign. Only a zero extreme needs the look,
// and the scan stops at the first counted zero.
template <typename Rule>
float SettleZeroSign(const DiskLayer& layer, float extreme, const Rule& rule) {
    if (extreme != 0.0f) return extreme;
    for (int32_t r = 0; r < layer.height; ++r) {
        const float* row = layer.rows[r];
        for (int32_t c = 0; c < layer.width; ++c)
            if (row[c] == 0.0f && rule.Counts(row[c])) return row[c];
    }
    return extreme;
}

// v becomes (v - lo) * s in float64, rounded to float32, for every cell the
// rule counts; the others keep their bits.
void RescaleRow(float* row, int32_t width, double lo, double s, const RescaledCells& rule) {
    using namespace lanes;
    const Doubles los = SplatDouble(lo), scales = SplatDouble(s);
    int32_t c = 0;
    for (; c + kWidth <= width; c += kWidth) {
        const Floats v = Load(row + c);
        const Floats scaled = Narrow((Widen(v, 0) - los) * scales, (Widen(v, 1) - los) * scales);
        Store(row + c, Select(rule.Counts(v), scaled, v));
    }
    for (; c < width; ++c) {
        const float v = row[c];
        if (rule.Counts(v)) row[c] = static_cast<float>((static_cast<double>(v) - lo) * s);
    }
}

inline void AddToRangeMasked(Range& range, const float* row, int32_t width, float noData,
                             const uint8_t* maskRow, const int32_t* maskColumn) {
    float lo = range.lo, hi = range.hi;
    bool any = range.any;
    for (int32_t c = 0; c < width; ++c) {
        const float v = row[c];
        if (!IsValidValue(v, noData) || maskRow[maskColumn[c]] == 0) continue;
        any = true;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    range.lo = lo;
    range.hi = hi;
    range.any = any;
}

inline int32_t BinOf(float v, float lo, float span) {
    const float t = ((v - lo) * 128.0f) / span;
    if (!std::isfinite(t)) return 0;
    if (t <= 0.0f) return 0;
    if (t >= 127.0f) return 127;
    return static_cast<int32_t>(t);  // t > 0, so truncation is the floor
}

// The same bins as BinOf, a lane group at a time.
void AddRowToHistogram(int32_t (&counts)[4][129], const float* row, int32_t width, float noData,
                       float lo, float span) {
    using namespace lanes;
    const Floats noDatas = Splat(noData), los = Splat(lo), spans = Splat(span);
    const Floats zero = Splat(0.0f), top = Splat(127.0f), scale = Splat(128.0f);
    const Ints skipped = SplatInt(128);
    // Bins are worked out a batch at a time into a small buffer, then
    // counted: the counting loop reads plain memory instead of taking lanes
    // apart one by one.
    constexpr int32_t kBatch = 64;
    alignas(16) int32_t bins[kBatch];
    // For a counted cell v - lo lies in [0, span] (subtraction is monotone),
    // so when span x 128 is finite t is finite and at least 0, and only the
    // top needs clamping. Otherwise the general rules apply: a non-finite t
    // (0 / 0 for a single value, or an overflow) goes to bin 0.
    const bool plainRange = span > 0.0f && std::isfinite(span * 128.0f);
    int32_t c = 0;
    for (; c + kBatch <= width; c += kBatch) {
        for (int32_t k = 0; k < kBatch; k += kWidth) {
            const Floats v = Load(row + c + k);
            const Ints valid = ValidLanes(v, noDatas);
            Floats t = ((v - los) * scale) / spans;
            if (plainRange) {
                t = Min(t, top);
            } else {
                t = Select((t - t) == zero, t, zero);
                t = Min(Max(t, zero), top);
            }
            // Lanes of missing cells may hold anything; they are not converted.
            t = Select(valid, t, zero);
            const Ints bin = SelectInt(valid, __builtin_convertvector(t, Ints), skipped);
            std::memcpy(bins + k, &bin, sizeof bin);
        }
        for (int32_t k = 0; k < kBatch; k += 4) {
            ++counts[0][bins[k]];
            ++counts[1][bins[k + 1]];
            ++counts[2][bins[k + 2]];
            ++counts[3][bins[k + 3]];
        }
    }
    for (; c < width; ++c) {
        const float v = row[c];
        if (IsValidValue(v, noData)) ++counts[0][BinOf(v, lo, span)];
    }
}

// Index tables of the nearest-neighbour stretch, in 64-bit products.
struct MaskStretch {
    std::unique_ptr<std::ptrdiff_t[]> rowOffset;  // byte offset of the mask row per layer row
    std::unique_ptr<int32_t[]> column;            // mask column for each layer column
};

bool BuildStretch(const DiskLayer& layer, const CurrentMask& mask, MaskStretch& stretch) {
    stretch.rowOffset.reset(new (std::nothrow) std::ptrdiff_t[layer.height > 0 ? layer.height : 1]);
    stretch.column.reset(new (std::nothrow) int32_t[layer.width > 0 ? layer.width : 1]);
    if (!stretch.rowOffset || !stretch.column) return false;
    for (int32_t r = 0; r < layer.height; ++r) {
        const int64_t mr = static_cast<int64_t>(r) * mask.maskRows / layer.height;
        stretch.rowOffset[r] = static_cast<std::ptrdiff_t>(mr * mask.maskStride);
    }
    for (int32_t c = 0; c < layer.width; ++c)
        stretch.column[c] =
            static_cast<int32_t>(static_cast<int64_t>(c) * mask.maskCols / layer.width);
    return true;
}

}  // namespace

bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask) {
    if (!layer.rows) return true;
    const bool masked = MaskApplies(mask) && layer.width > 0 && layer.height > 0;
    MaskStretch stretch;
    if (masked && !BuildStretch(layer, mask, stretch)) return false;
    // A mask of no cells has no inside: nothing is counted.
    const bool emptyMask = masked && (mask.maskRows <= 0 || mask.maskCols <= 0);

    Range range;
    for (int32_t r = 0; r < layer.height && !emptyMask; ++r) {
        if (masked)
            AddToRangeMasked(range, layer.rows[r], layer.width, layer.noData,
                             mask.maskBytes + stretch.rowOffset[r], stretch.column.get());
        else
            AddToRange(range, layer.rows[r], layer.width, ValidCells{layer.noData});
    }
    const ValidCells valid{layer.noData};
    layer.minValue =
        range.any ? (masked ? range.lo : SettleZeroSign(layer, range.lo, valid)) : 0.0f;
    layer.maxValue =
        range.any ? (masked ? range.hi : SettleZeroSign(layer, range.hi, valid)) : 0.0f;

    std::memset(layer.histogram, 0, sizeof layer.histogram);
    if (!range.any) return true;
    const float lo = layer.minValue;
    const float span = layer.maxValue - layer.minValue;
    const float noData = layer.noData;
    // Four partial histograms keep neighbouring increments independent; slot
    // 128 takes the missing cells so every lane can be counted blindly.
    int32_t counts[4][129] = {};
    for (int32_t r = 0; r < layer.height; ++r) {
        const float* row = layer.rows[r];
        if (masked) {
            const uint8_t* maskRow = mask.maskBytes + stretch.rowOffset[r];
            const int32_t* maskColumn = stretch.column.get();
            for (int32_t c = 0; c < layer.width; ++c) {
                const float v = row[c];
                if (IsValidValue(v, noData) && maskRow[maskColumn[c]] != 0)
                    ++layer.histogram[BinOf(v, lo, span)];
            }
        } else {
            AddRowToHistogram(counts, row, layer.width, noData, lo, span);
        }
    }
    for (int bin = 0; bin < 128; ++bin)
        for (const auto& part : counts)
            layer.histogram[bin] += part[bin];
    return true;
}

void NormalizeValues(DiskLayer& layer) {
    if (!layer.rows || layer.height <= 0) return;
    // -128 is the marker of cells the host built as missing; NaN never takes
    // part. Floats widen to doubles exactly, so the range is found in float.
    const RescaledCells rule;
    Range range;
    for (int32_t r = 0; r < layer.height; ++r)
        AddToRange(range, layer.rows[r], layer.width, rule);
    if (!range.any) return;
    // Only the low end's zero sign reaches the results: (v - lo) for v = -0.
    const double lo = SettleZeroSign(layer, range.lo, rule);
    const double hi = range.hi;
    const float scale = (lo == hi) ? 1.0f : static_cast<float>(1.0 / (hi - lo));
    const double s = scale;
    for (int32_t r = 0; r < layer.height; ++r)
        RescaleRow(layer.rows[r], layer.width, lo, s, rule);
}

void ComputeDistribution(const DiskLayer& layer, float* distribution) {
    int32_t fullest = 0;
    for (int32_t count : layer.histogram)
        fullest = count > fullest ? count : fullest;
    for (int i = 0; i < 128; ++i)
        distribution[i] = fullest > 0
                              ? static_cast<float>(layer.histogram[i]) / static_cast<float>(fullest)
                              : 0.0f;
}

uint8_t IsWholeNumberGrid(const DiskLayer& layer) {
    if (!layer.rows) return 1;
    using namespace lanes;
    const float noData = layer.noData;
    const Floats noDatas = Splat(noData);
    const Floats zero = Splat(0.0f);
    // From 2^23 up every finite float is whole; below it truncation through
    // int32 is exact, so v is whole exactly when it survives the round trip.
    const Floats big = Splat(8388608.0f);
    const Ints absBits = SplatInt(0x7FFFFFFF);
    // A lane group is fractional where it is valid and not whole.
    auto fractional = [&](Floats v) {
        const Floats magnitude = AsFloats(AsInts(v) & absBits);
        // Large lanes and infinities convert to INT32_MIN, which only ever
        // equals a whole value; the large ones are whole when finite.
        const Ints whole = (TruncateRoundTrip(v) == v) | ((magnitude >= big) & ((v - v) == zero));
        return ValidLanes(v, noDatas) & ~whole;
    };
    constexpr int32_t kGroups = 8;  // one test per 32 cells keeps branches rare
    for (int32_t r = 0; r < layer.height; ++r) {
        const float* row = layer.rows[r];
        int32_t c = 0;
        for (; c + kGroups * kWidth <= layer.width; c += kGroups * kWidth) {
            Ints any = SplatInt(0);
            for (int32_t g = 0; g < kGroups; ++g)
                any |= fractional(Load(row + c + g * kWidth));
            if (AnyLane(any)) return 0;
        }
        for (; c + kWidth <= layer.width; c += kWidth)
            if (AnyLane(fractional(Load(row + c)))) return 0;
        for (; c < layer.width; ++c) {
            const float v = row[c];
            if (!IsValidValue(v, noData)) continue;
            // Infinity gives inf - inf = NaN, which is not 0 either.
            if (!(v - std::floor(v) == 0.0f)) return 0;
        }
    }
    return 1;
}

}  // namespace tessella
