// What one window contributes to the figures of the whole raster, and their
// exact merge: counts and extremes by comparison and addition, the mean and
// the sum of squared deviations pairwise (Chan's update), the histogram
// over the whole raster's range by addition, the whole-number test by "and".
// The record is the C face's own (include/tessella_jobs.h), so the program's
// workers and the Python binding's Dask tasks hand over the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tessella.h"
#include "tessella_jobs.h"

namespace tessella::jobs {

// No window yet: no valid cell, whole numbers, every count 0.
WindowFigures NoFigures();

// The first pass over a window opened unbinned: count, moments, range and
// whole-number test.
WindowFigures MeasureValues(LayerHandle* window);
// The second pass: the histogram over the whole raster's range.
bool CountHistogram(LayerHandle* window, float minimum, float maximum, WindowFigures& figures);
// A window opened with OpenClassifiedLayer: cells per bin code.
void CountClasses(LayerHandle* window, WindowFigures& figures);

// Folds a window into the total. Windows are folded in row-major order, so
// of two equal extremes the first one read is kept.
void MergeValues(WindowFigures& total, const WindowFigures& window);
void MergeHistogram(WindowFigures& total, const WindowFigures& window);
void MergeClasses(WindowFigures& total, const WindowFigures& window);

// Mean and standard deviation (population) of the total; none without a
// valid cell.
std::optional<double> MeanOf(const WindowFigures& total);
std::optional<double> DeviationOf(const WindowFigures& total);

// The engine's distribution of a histogram: each bin over the fullest one,
// in float32.
std::vector<float> DistributionOf(const int64_t* histogram);

}  // namespace tessella::jobs
