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

}  // namespace tessella
