// What one window contributes to the figures of the whole raster, and their
// exact merge: counts and extremes by comparison and addition, the mean and
// the sum of squared deviations pairwise (Chan's update), the histogram
// over the whole raster's range by addition, the whole-number test by "and".
#pragma once

#include <cstdint>
#include <optional>

#include "tessella.h"

namespace tessella::cli {

struct WindowFigures {
    int64_t count = 0;
    double mean = 0.0;
    double squares = 0.0;
    float minimum = 0.0f;  // meaningful when count > 0
    float maximum = 0.0f;
    bool wholeNumbers = true;
    int64_t histogram[128] = {};
    int64_t classes[256] = {};  // cells per bin code of a classified opening
    int32_t route = 0;          // how the job completes the window's histogram
};

// The first pass over a window opened with OpenDataLayer: count, moments,
// range and whole-number test.
WindowFigures MeasureValues(LayerHandle* window);
// The second pass: the histogram over the whole raster's range.
void CountHistogram(LayerHandle* window, float minimum, float maximum, WindowFigures& figures);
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

}  // namespace tessella::cli
