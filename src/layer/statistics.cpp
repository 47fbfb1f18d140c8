// The statistics pass walks the grid twice: once for the range, once for the
// histogram. A mask is stretched onto the layer by nearest neighbour through
// two index tables (mask row per layer row, mask column per layer column), so
// the cells counted are exactly those of a per-cell stretched grid without
// building one.
#include "layer/statistics.h"

#include "layer/bin_rule.h"
#include "layer/cell_kernels.h"
#include "platform/row_bands.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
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

// Rows are walked in a fixed number of chunks, whatever the number of
// threads: each chunk keeps its own range, and the chunks' ranges are merged
// in chunk order with the one-cell rule's strict comparisons, so the result
// is the sequential one. Counts are added, which is exact in any order; the
// moments are kept per row and merged in row order on the calling thread.
constexpr int32_t kChunks = 64;
// Below this many cells a pass runs on the calling thread alone.
constexpr int64_t kThreadedCells = int64_t{1} << 20;
constexpr int32_t kStatisticsBands = 8;

struct RowMoments {
    int64_t count = 0;
    double mean = 0.0;
    double squares = 0.0;  // sum of (v - mean)^2
};

// Pairwise merge of two sets' count, mean and squared deviations.
void MergeMoments(RowMoments& into, const RowMoments& more) {
    if (more.count == 0) return;
    if (into.count == 0) {
        into = more;
        return;
    }
    const double total = static_cast<double>(into.count + more.count);
    const double delta = more.mean - into.mean;
    const double share = static_cast<double>(more.count) / total;
    into.mean += delta * share;
    into.squares += more.squares + delta * delta * static_cast<double>(into.count) * share;
    into.count += more.count;
}

// Rows [first, end) of chunk k of a grid of `rows` rows.
struct ChunkRows {
    int32_t rows;
    int32_t First(int32_t k) const { return static_cast<int32_t>(int64_t{rows} * k / kChunks); }
};

// Runs chunk(k) for every chunk, on several threads for a large grid.
template <typename Chunk>
void ForEachChunk(int32_t bands, const Chunk& chunk) {
    auto band = [&](int32_t first, int32_t end) {
        for (int32_t k = first; k < end; ++k)
            chunk(k);
    };
    if (bands <= 1)
        band(0, kChunks);
    else
        ForEachRowBand(kChunks, bands, band);
}

// A row's moments from its sums about a shift: the middle of the range for
// a chunk's first row, else the mean of the row before. The shift lies within
// the range, so n x (mean - shift)^2, the part the subtraction cancels, is
// at most n x span^2, while the squared deviations of all cells are at least
// span^2 / 2 (a cell at each end): the rounding left is a few units of the
// row's width in double precision, relative to the layer's total.
RowMoments MomentsFromSums(const kernels::RowSums& sums, double shift) {
    RowMoments moments;
    moments.count = sums.count;
    if (sums.count == 0) return moments;
    const double n = static_cast<double>(sums.count);
    moments.mean = shift + sums.sum / n;
    const double squares = sums.squares - sums.sum * sums.sum / n;
    moments.squares = squares > 0.0 ? squares : 0.0;
    return moments;
}

// The same rule, cell by cell, for the cells inside a stretched mask.
RowMoments MomentsOfMaskedRow(const float* row, int32_t width, float noData, const uint8_t* maskRow,
                              const int32_t* maskColumn) {
    RowMoments moments;
    double sum = 0.0;
    auto counted = [&](int32_t c) {
        return IsValidValue(row[c], noData) && maskRow[maskColumn[c]] != 0;
    };
    for (int32_t c = 0; c < width; ++c)
        if (counted(c)) {
            ++moments.count;
            sum += static_cast<double>(row[c]);
        }
    if (moments.count == 0) return moments;
    moments.mean = sum / static_cast<double>(moments.count);
    for (int32_t c = 0; c < width; ++c)
        if (counted(c)) {
            const double delta = static_cast<double>(row[c]) - moments.mean;
            moments.squares += delta * delta;
        }
    return moments;
}

void MergeRange(Range& into, const Range& more) {
    if (!more.any) return;
    into.lo = more.lo < into.lo ? more.lo : into.lo;
    into.hi = more.hi > into.hi ? more.hi : into.hi;
    into.any = true;
}

struct PassPlan {
    const DiskLayer& layer;
    const CurrentMask& mask;
    const MaskStretch* stretch;  // null: no mask applies
    int32_t bands;
    bool binned = true;  // false: the moments alone, the histogram left at zero
    ChunkRows chunks() const { return ChunkRows{layer.height}; }
};

Range RangeOfCounted(const PassPlan& plan) {
    const DiskLayer& layer = plan.layer;
    Range ranges[kChunks];
    ForEachChunk(plan.bands, [&](int32_t k) {
        for (int32_t r = plan.chunks().First(k); r < plan.chunks().First(k + 1); ++r) {
            if (plan.stretch)
                AddToRangeMasked(ranges[k], layer.rows[r], layer.width, layer.noData,
                                 plan.mask.maskBytes + plan.stretch->rowOffset[r],
                                 plan.stretch->column.get());
            else
                kernels::RangeOfValidRow(layer.rows[r], layer.width, layer.noData, ranges[k]);
        }
    });
    Range range;
    for (const Range& part : ranges)
        MergeRange(range, part);
    return range;
}

// The histogram and each row's moments of the counted cells.
void CountCounted(const PassPlan& plan, int32_t* histogram, RowMoments* moments) {
    const DiskLayer& layer = plan.layer;
    const float lo = layer.minValue;
    const float span = layer.maxValue - layer.minValue;
    const float noData = layer.noData;
    std::mutex merging;
    ForEachChunk(plan.bands, [&](int32_t k) {
        // Partial histograms keep neighbouring increments independent; slot
        // 128 takes the missing cells so every lane can be counted blindly.
        int32_t counts[kernels::kBinTables][129] = {};
        int32_t maskedCounts[128] = {};
        // The first row of a chunk is shifted by the middle of the range.
        double shift = 0.5 * (static_cast<double>(lo) + static_cast<double>(layer.maxValue));
        for (int32_t r = plan.chunks().First(k); r < plan.chunks().First(k + 1); ++r) {
            const float* row = layer.rows[r];
            if (plan.stretch) {
                const uint8_t* maskRow = plan.mask.maskBytes + plan.stretch->rowOffset[r];
                const int32_t* maskColumn = plan.stretch->column.get();
                for (int32_t c = 0; c < layer.width; ++c) {
                    const float v = row[c];
                    if (IsValidValue(v, noData) && maskRow[maskColumn[c]] != 0)
                        ++maskedCounts[BinOf(v, lo, span)];
                }
                moments[r] = MomentsOfMaskedRow(row, layer.width, noData, maskRow, maskColumn);
            } else {
                kernels::RowSums sums;
                if (plan.binned)
                    kernels::CountBins(counts, row, layer.width, noData, lo, span, shift, sums);
                else
                    kernels::SumValidRow(row, layer.width, noData, shift, sums);
                moments[r] = MomentsFromSums(sums, shift);
                if (moments[r].count > 0) shift = moments[r].mean;
            }
        }
        const std::lock_guard<std::mutex> hold(merging);
        for (int bin = 0; bin < 128; ++bin) {
            histogram[bin] += maskedCounts[bin];
            for (const auto& part : counts)
                histogram[bin] += part[bin];
        }
    });
}

int32_t BandsFor(const DiskLayer& layer) {
    const int64_t cells = int64_t{layer.width} * int64_t{layer.height};
    return cells >= kThreadedCells ? kStatisticsBands : 1;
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
    return ComputeStatistics(layer, mask, unmaskedScan, BandsFor(layer));
}

bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask,
                       const kernels::RangeScan* unmaskedScan, int32_t bands) {
    return ComputeStatistics(layer, mask, unmaskedScan, bands, true);
}

bool ComputeStatisticsUnbinned(DiskLayer& layer, const kernels::RangeScan* scan) {
    // On the calling thread alone: a job runs its windows side by side.
    return ComputeStatistics(layer, CurrentMask{}, scan, 1, false);
}

bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask,
                       const kernels::RangeScan* unmaskedScan, int32_t bands, bool binned) {
    if (!layer.rows) return true;
    const bool masked = MaskApplies(mask) && layer.width > 0 && layer.height > 0;
    MaskStretch stretch;
    if (masked && !BuildStretch(layer, mask, stretch)) return false;
    std::unique_ptr<RowMoments[]> moments(new (std::nothrow)
                                              RowMoments[layer.height > 0 ? layer.height : 1]);
    if (!moments) return false;
    // A mask of no cells has no inside: nothing is counted.
    const bool emptyMask = masked && (mask.maskRows <= 0 || mask.maskCols <= 0);
    const PassPlan plan{layer, mask, masked ? &stretch : nullptr, bands, binned || masked};

    Range range;
    if (masked) {
        if (!emptyMask) range = RangeOfCounted(plan);
    } else if (unmaskedScan) {
        range = *unmaskedScan;
    } else {
        range = RangeOfCounted(plan);
    }
    const ValidCells valid{layer.noData};
    layer.minValue =
        range.any ? (masked ? range.lo : SettleZeroSign(layer, range.lo, valid)) : 0.0f;
    layer.maxValue =
        range.any ? (masked ? range.hi : SettleZeroSign(layer, range.hi, valid)) : 0.0f;

    std::memset(layer.histogram, 0, sizeof layer.histogram);
    RowMoments total;
    if (range.any) {
        CountCounted(plan, layer.histogram, moments.get());
        for (int32_t r = 0; r < layer.height; ++r)
            MergeMoments(total, moments[r]);
    }
    layer.countedCells = total.count;
    layer.countedMean = total.mean;
    layer.countedSquares = total.squares;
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

}  // namespace tessella
