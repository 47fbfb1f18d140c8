#include "layer/window_figures.h"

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
        kernels::RowSums unused;  // the moments come from the statistics pass
        kernels::CountBins(partial, layer.rows[r], layer.width, layer.noData, lo, span, lo, unused);
        for (int bin = 0; bin < 128; ++bin)
            for (const auto& table : partial)
                counts[bin] += table[bin];
    }
    return true;
}

}  // namespace tessella
