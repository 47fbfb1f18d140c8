// Figures of a layer that is one window of a larger raster, in the forms that
// merge exactly across windows: counts by addition, the histogram over a range
// the caller fixes (the whole raster's), and the mean with the sum of squared
// deviations for a pairwise merge. The engine-wide mask plays no part: it is
// stretched over a whole layer, which a window is not.
#pragma once

#include <cstdint>

#include "layer/disk_layer.h"

namespace tessella {

// 128 counts of the valid values, binned as the statistics pass bins them
// (float32 ((v - lo) * 128) / (hi - lo), floored and held to 0..127, a
// non-finite quotient in bin 0). False (counts left at zero) without a value
// grid.
bool CountHistogramInRange(const DiskLayer& layer, float lo, float hi, int64_t* counts);

struct ValueMoments {
    int64_t count = 0;
    double mean = 0.0;
    double squares = 0.0;  // sum of squared deviations from the mean
};

// Welford's running mean over the valid values, rows in order, each row left
// to right.
ValueMoments ComputeValueMoments(const DiskLayer& layer);

}  // namespace tessella
