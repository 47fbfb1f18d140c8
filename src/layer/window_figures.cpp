#include "layer/window_figures.h"

#include <algorithm>
#include <memory>
#include <new>

#include "layer/bin_rule.h"
#include "layer/cell_kernels.h"

namespace tessella {

bool CountHistogramInRange(const DiskLayer& layer, float lo, float hi, int64_t* counts) {
    for (int bin = 0; bin < 128; ++bin)
        counts[bin] = 0;
    if (!layer.rows) return false;
    const float span = hi - lo;
    // The row kernel counts into 32-bit partial tables; each row is added
    // into the 64-bit totals, so no window is too large to count.
    for (int32_t r = 0; r < layer.height; ++r) {
        int32_t partial[kernels::kBinTables][129] = {};
        kernels::CountBinsOnly(partial, layer.rows[r], layer.width, layer.noData, lo, span);
        for (int bin = 0; bin < 128; ++bin)
            for (const auto& table : partial)
                counts[bin] += table[bin];
    }
    return true;
}

namespace {

// Counts spread over several tables, so that consecutive cells of one value
// (the rule in a smooth raster) do not wait for each other's increments; a
// missing cell counts into a slot past the values. Each table has span + 1
// slots.
constexpr int kValueTables = 4;

void CountRowValues(int64_t* const (&tables)[kValueTables], const float* row, int32_t width,
                    float noData, float lowest, int32_t span) {
    constexpr int32_t kChunk = 1024;
    int32_t slots[kChunk];
    for (int32_t c = 0; c < width; c += kChunk) {
        const int32_t cells = width - c < kChunk ? width - c : kChunk;
        kernels::WholeValueSlots(row + c, cells, noData, lowest, span, slots);
        int32_t k = 0;
        for (; k + kValueTables <= cells; k += kValueTables)
            for (int t = 0; t < kValueTables; ++t)
                ++tables[t][slots[k + t]];
        for (; k < cells; ++k)
            ++tables[0][slots[k]];
    }
}

}  // namespace

bool CountWholeValues(const DiskLayer& layer, int32_t lowest, int32_t span, int64_t* counts) {
    if (!layer.rows || !counts || span < 1 || span > kMaxWholeValueSpan) return false;
    kernels::RangeScan scan;
    for (int32_t r = 0; r < layer.height && !scan.fractional; ++r)
        kernels::ScanValidRow(layer.rows[r], layer.width, layer.noData, scan);
    if (!scan.any) return true;
    // Not fractional: every valid value is a finite whole number.
    const double first = lowest, last = static_cast<double>(lowest) + span - 1;
    if (scan.fractional || scan.lo < first || scan.hi > last) return false;
    // The spread tables cover the layer's own range only: a window of a DEM
    // spans a few hundred values of the caller's table. The range is taken
    // in double, where it is exact: a table that starts near the top of the
    // int32 range holds whole values beyond it.
    const float ownLowest = scan.lo;
    const auto ownSpan = static_cast<int32_t>(static_cast<double>(scan.hi) - scan.lo) + 1;
    const std::size_t slots = static_cast<std::size_t>(ownSpan) + 1;
    std::unique_ptr<int64_t[]> spread(new (std::nothrow) int64_t[slots * kValueTables]());
    if (!spread) return false;  // counts unchanged: the caller reads the window again
    int64_t* const tables[kValueTables] = {spread.get(), spread.get() + slots,
                                           spread.get() + 2 * slots, spread.get() + 3 * slots};
    for (int32_t r = 0; r < layer.height; ++r)
        CountRowValues(tables, layer.rows[r], layer.width, layer.noData, ownLowest, ownSpan);
    int64_t* const into = counts + static_cast<int64_t>(static_cast<double>(ownLowest) - first);
    for (int t = 0; t < kValueTables; ++t)
        for (int32_t i = 0; i < ownSpan; ++i)
            into[i] += tables[t][i];
    return true;
}

bool HistogramOfWholeValues(int32_t lowest, int32_t span, const int64_t* counts, float lo, float hi,
                            int64_t* histogram) {
    std::fill_n(histogram, 128, 0);
    if (!counts || span < 1 || span > kMaxWholeValueSpan) return false;
    const float width = hi - lo;
    for (int32_t i = 0; i < span; ++i) {
        if (counts[i] == 0) continue;
        int64_t& bin = histogram[BinOf(static_cast<float>(int64_t{lowest} + i), lo, width)];
        // No layer counts a value a negative number of times, nor past int64
        // in one bin: such a table is not counts, and binning it would give
        // wrapped figures (and undefined arithmetic).
        if (counts[i] < 0 || __builtin_add_overflow(bin, counts[i], &bin)) {
            std::fill_n(histogram, 128, 0);
            return false;
        }
    }
    return true;
}

}  // namespace tessella
