// The statistics pass walks the grid twice: once for the range, once for the
// histogram. A mask is stretched onto the layer by nearest neighbour through
// two index tables (mask row per layer row, mask column per layer column), so
// the cells counted are exactly those of a per-cell stretched grid without
// building one.
#include "layer/statistics.h"

#include "layer/cell_kernels.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace tessella {

namespace {

using Range = kernels::RangeScan;

// Which cells a walk counts: the statistics count valid values, the
// rescaling every value but -128 and NaN.
struct ValidCells {
    float noData;
    bool Counts(float v) const { return IsValidValue(v, noData); }
};
struct RescaledCells {
    bool Counts(float v) const { return v == v && v != -128.0f; }
};

// The row scans start from +inf/-inf with strict comparisons, which gives
// the same answer as "first value sets both" for every value but the sign of
// a zero: lanes see the cells out of order, so a zero extreme is settled
// afterwards. The sequential rule keeps the first cell that equals the
// extreme; only a zero extreme needs the look, and the scan stops at the
// first counted zero.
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

kernels::RangeScan ScanValidValues(const DiskLayer& layer) {
    kernels::RangeScan scan;
    if (!layer.rows) return scan;
    for (int32_t r = 0; r < layer.height; ++r)
        kernels::ScanValidRow(layer.rows[r], layer.width, layer.noData, scan);
    return scan;
}

bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask) {
    return ComputeStatistics(layer, mask, nullptr);
}

bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask,
                       const kernels::RangeScan* unmaskedScan) {
    if (!layer.rows) return true;
    const bool masked = MaskApplies(mask) && layer.width > 0 && layer.height > 0;
    MaskStretch stretch;
    if (masked && !BuildStretch(layer, mask, stretch)) return false;
    // A mask of no cells has no inside: nothing is counted.
    const bool emptyMask = masked && (mask.maskRows <= 0 || mask.maskCols <= 0);

    Range range;
    if (masked) {
        for (int32_t r = 0; r < layer.height && !emptyMask; ++r)
            AddToRangeMasked(range, layer.rows[r], layer.width, layer.noData,
                             mask.maskBytes + stretch.rowOffset[r], stretch.column.get());
    } else if (unmaskedScan) {
        range = *unmaskedScan;
    } else {
        for (int32_t r = 0; r < layer.height; ++r)
            kernels::RangeOfValidRow(layer.rows[r], layer.width, layer.noData, range);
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
    // Partial histograms keep neighbouring increments independent; slot
    // 128 takes the missing cells so every lane can be counted blindly.
    int32_t counts[kernels::kBinTables][129] = {};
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
            kernels::CountBins(counts, row, layer.width, noData, lo, span);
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
        kernels::ScanRescaledRow(layer.rows[r], layer.width, range);
    if (!range.any) return;
    // Only the low end's zero sign reaches the results: (v - lo) for v = -0.
    const double lo = SettleZeroSign(layer, range.lo, rule);
    const double hi = range.hi;
    const float scale = (lo == hi) ? 1.0f : static_cast<float>(1.0 / (hi - lo));
    const double s = scale;
    for (int32_t r = 0; r < layer.height; ++r)
        kernels::RescaleRow(layer.rows[r], layer.width, lo, s);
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
    for (int32_t r = 0; r < layer.height; ++r)
        if (kernels::HasFraction(layer.rows[r], layer.width, layer.noData)) return 0;
    return 1;
}

}  // namespace tessella
