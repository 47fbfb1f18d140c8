// Range and 128-bin histogram of a layer's valid values, optionally inside the
// engine-wide mask, and the in-place rescaling of values to 0..1.
#pragma once

#include "layer/cell_kernels.h"
#include "layer/disk_layer.h"
#include "layer/mask_record.h"

namespace tessella {

// Sets minValue, maxValue and histogram, and the count, mean and squared
// deviations of the counted cells. False (nothing changed) only when the
// stretched mask tables cannot be allocated; a layer without a value grid is
// left alone and reports true.
bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask);
// The same, taking the unmasked range from a scan of every row already made
// (an opening makes it while each row is still in cache from its read); the
// scan is used only when no mask applies. Null makes the scan here.
bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask,
                       const kernels::RangeScan* unmaskedScan);
// The same on at most `bands` threads (1: the calling thread alone); the
// results do not depend on the number. The two forms above choose it by the
// grid's size.
bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask,
                       const kernels::RangeScan* unmaskedScan, int32_t bands);
// The same, binning the histogram or not (left at zero: the range and the
// moments alone, the engine-wide mask playing no part).
bool ComputeStatistics(DiskLayer& layer, const CurrentMask& mask,
                       const kernels::RangeScan* unmaskedScan, int32_t bands, bool binned);
// The range and the moments without the histogram, for a window a job bins
// over the whole raster's range; the engine-wide mask plays no part. On the
// calling thread alone: such a job runs its windows side by side.
bool ComputeStatisticsUnbinned(DiskLayer& layer, const kernels::RangeScan* scan);
// Range and whole-number test of the valid values, one walk over the rows.
kernels::RangeScan ScanValidValues(const DiskLayer& layer);
void NormalizeValues(DiskLayer& layer);
// Entry i = histogram[i] / the largest entry; all zeros when it is 0.
void ComputeDistribution(const DiskLayer& layer, float* distribution);

}  // namespace tessella
