// The histogram of a layer that is one window of a larger raster, over a
// range the caller fixes (the whole raster's), so that windows' counts add up
// to the whole one's. The engine-wide mask plays no part: it is stretched over
// a whole layer, which a window is not.
#pragma once

#include <cstdint>

#include "layer/disk_layer.h"

namespace tessella {

// 128 counts of the valid values, binned as the statistics pass bins them
// (float32 ((v - lo) * 128) / (hi - lo), floored and held to 0..127, a
// non-finite quotient in bin 0). False (counts left at zero) without a value
// grid.
bool CountHistogramInRange(const DiskLayer& layer, float lo, float hi, int64_t* counts);

// The largest table of whole values a caller may count into.
constexpr int32_t kMaxWholeValueSpan = int32_t{1} << 24;

// Adds counts[v - lowest] for each valid value v when every one is a whole
// number in lowest .. lowest + span - 1; false, counts untouched, when one is
// not (or without a value grid, or span outside 1 .. kMaxWholeValueSpan).
bool CountWholeValues(const DiskLayer& layer, int32_t lowest, int32_t span, int64_t* counts);

// The 128 counts CountHistogramInRange gives over lo .. hi for the values
// lowest + i counted counts[i] times. False, zeros written, for no table, a
// span outside 1 .. kMaxWholeValueSpan, a negative count, or a bin whose
// counts add past int64.
bool HistogramOfWholeValues(int32_t lowest, int32_t span, const int64_t* counts, float lo, float hi,
                            int64_t* histogram);

}  // namespace tessella
