#include "layer/window_figures.h"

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

bool CountWholeValues(const DiskLayer& layer, int32_t lowest, int32_t span, int64_t* counts) {
    if (!layer.rows || !counts || span < 1 || span > kMaxWholeValueSpan) return false;
    kernels::RangeScan scan;
    for (int32_t r = 0; r < layer.height && !scan.fractional; ++r)
        kernels::ScanValidRow(layer.rows[r], layer.width, layer.noData, scan);
    if (!scan.any) return true;
    // Not fractional: every valid value is a finite whole number.
    const double first = lowest, last = static_cast<double>(lowest) + span - 1;
    if (scan.fractional || scan.lo < first || scan.hi > last) return false;
    for (int32_t r = 0; r < layer.height; ++r) {
        const float* row = layer.rows[r];
        for (int32_t c = 0; c < layer.width; ++c)
            if (IsValidValue(row[c], layer.noData)) ++counts[static_cast<int64_t>(row[c]) - lowest];
    }
    return true;
}

bool HistogramOfWholeValues(int32_t lowest, int32_t span, const int64_t* counts, float lo, float hi,
                            int64_t* histogram) {
    for (int bin = 0; bin < 128; ++bin)
        histogram[bin] = 0;
    if (!counts || span < 1 || span > kMaxWholeValueSpan) return false;
    const float width = hi - lo;
    for (int32_t i = 0; i < span; ++i)
        if (counts[i] != 0)
            histogram[BinOf(static_cast<float>(int64_t{lowest} + i), lo, width)] += counts[i];
    return true;
}

}  // namespace tessella
