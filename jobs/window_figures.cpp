/*
 * Measures single windows through the engine and folds their records into one for the whole
 * raster. Value figures take two passes: the histogram needs the range merged from all windows, so
 * CountHistogram follows MeasureValues and MergeValues. Class counts need no range and take one
 * pass. The mean, deviation and distribution are then derived from the merged record.
 */
#include "jobs/window_figures.h"

#include <cmath>

namespace tessella::jobs {

WindowFigures NoFigures() {
    WindowFigures f{};
    // 1 is the neutral start for the "and" in MergeValues; from 0 the total could never become
    // whole.
    f.wholeNumbers = 1;
    return f;
}

WindowFigures MeasureValues(LayerHandle* window) {
    WindowFigures f = NoFigures();
    GetLayerValueMoments(window, &f.count, &f.mean, &f.squares);
    GetLayerValueRange(window, &f.minimum, &f.maximum);
    f.wholeNumbers = LayerIsCategorical(window) != 0;
    return f;
}

bool CountHistogram(LayerHandle* window, float minimum, float maximum, WindowFigures& figures) {
    return LayerCountHistogram(window, minimum, maximum, figures.histogram) != 0;
}

void CountClasses(LayerHandle* window, WindowFigures& figures) {
    int32_t width = 0, height = 0;
    GetLayerSize(window, &width, &height);
    // The engine writes up to a word beyond the row's bytes.
    std::vector<uint8_t> row(static_cast<std::size_t>(width > 0 ? width : 1) + 8);
    for (int32_t r = 0; r < height; ++r) {
        LayerGetByteRow(window, r, row.data());
        for (int32_t c = 0; c < width; ++c)
            ++figures.classes[row[static_cast<std::size_t>(c)]];
    }
}

void MergeValues(WindowFigures& total, const WindowFigures& w) {
    total.wholeNumbers = total.wholeNumbers && w.wholeNumbers;
    // A window without a valid cell has no real mean or extremes to merge.
    if (w.count == 0) return;
    // The first window with cells is copied, not compared: against the initial minimum of 0,
    // values from 5 to 9 would leave the minimum at 0.
    if (total.count == 0) {
        total.count = w.count;
        total.mean = w.mean;
        total.squares = w.squares;
        total.minimum = w.minimum;
        total.maximum = w.maximum;
        return;
    }
    if (w.minimum < total.minimum) total.minimum = w.minimum;
    if (w.maximum > total.maximum) total.maximum = w.maximum;
    // Example: 0, 2 (mean 1, squares 2) merged with 4, 6 (mean 5, squares 2) gives n 4, delta 4
    // and share 0.5, so the mean becomes 3 and the squares 2 + 2 + 16 * 2 * 0.5 = 20.
    const double n = static_cast<double>(total.count) + static_cast<double>(w.count);
    const double delta = w.mean - total.mean;
    const double share = static_cast<double>(w.count) / n;
    total.mean += delta * share;
    total.squares += w.squares + delta * delta * static_cast<double>(total.count) * share;
    // Updated last, because the line above needs the count from before the merge.
    total.count += w.count;
}

void MergeHistogram(WindowFigures& total, const WindowFigures& w) {
    for (int bin = 0; bin < TESSELLA_JOBS_HISTOGRAM_BINS; ++bin)
        total.histogram[bin] += w.histogram[bin];
}

void MergeClasses(WindowFigures& total, const WindowFigures& w) {
    for (int code = 0; code < TESSELLA_JOBS_CLASS_CODES; ++code)
        total.classes[code] += w.classes[code];
}

std::optional<double> MeanOf(const WindowFigures& total) {
    if (total.count == 0) return std::nullopt;
    return total.mean;
}

std::optional<double> DeviationOf(const WindowFigures& total) {
    if (total.count == 0) return std::nullopt;
    // Divides by the count, not the count less one: squares of 20 over 4 cells give the root of 5.
    return std::sqrt(total.squares / static_cast<double>(total.count));
}

std::vector<float> DistributionOf(const int64_t* histogram) {
    int64_t fullest = 0;
    for (int bin = 0; bin < TESSELLA_JOBS_HISTOGRAM_BINS; ++bin)
        fullest = histogram[bin] > fullest ? histogram[bin] : fullest;
    std::vector<float> distribution(TESSELLA_JOBS_HISTOGRAM_BINS, 0.0f);
    // An empty histogram returns all zeros and avoids a division by 0. Otherwise counts of 2, 8
    // and 4 become 0.25, 1 and 0.5.
    if (fullest <= 0) return distribution;
    for (int bin = 0; bin < TESSELLA_JOBS_HISTOGRAM_BINS; ++bin)
        distribution[static_cast<std::size_t>(bin)] =
            static_cast<float>(histogram[bin]) / static_cast<float>(fullest);
    return distribution;
}

}  // namespace tessella::jobs
