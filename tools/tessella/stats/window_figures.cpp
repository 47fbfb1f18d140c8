/*
 * Measures single windows through the engine and folds their figures into a running total.
 * Measuring needs an open layer, while merging needs only two records, so windows can be measured
 * apart and combined later. Histograms add up only when counted over one common range, so the
 * values of all windows are merged before any histogram is counted.
 */
#include "stats/window_figures.h"

#include <cmath>
#include <vector>

namespace tessella::cli {

WindowFigures MeasureValues(LayerHandle* window) {
    WindowFigures f;
    GetLayerValueMoments(window, &f.count, &f.mean, &f.squares);
    GetLayerValueRange(window, &f.minimum, &f.maximum);
    f.wholeNumbers = LayerIsCategorical(window) != 0;
    return f;
}

void CountHistogram(LayerHandle* window, float minimum, float maximum, WindowFigures& figures) {
    LayerCountHistogram(window, minimum, maximum, figures.histogram);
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
    if (w.count == 0) return;
    // The first window with valid cells is copied whole; compared with the total's initial zeros,
    // a window of 5 to 9 would leave the minimum at 0.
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
    // Joining {2, 4} (mean 3, squares 2) with {9}: delta 6, share 1/3, mean 5, squares 2 + 36 * 2
    // / 3 = 26. The old count is needed for the squares, so it is raised last.
    const double n = static_cast<double>(total.count) + static_cast<double>(w.count);
    const double delta = w.mean - total.mean;
    const double share = static_cast<double>(w.count) / n;
    total.mean += delta * share;
    total.squares += w.squares + delta * delta * static_cast<double>(total.count) * share;
    total.count += w.count;
}

void MergeHistogram(WindowFigures& total, const WindowFigures& w) {
    for (int bin = 0; bin < 128; ++bin)
        total.histogram[bin] += w.histogram[bin];
}

void MergeClasses(WindowFigures& total, const WindowFigures& w) {
    for (int code = 0; code < 256; ++code)
        total.classes[code] += w.classes[code];
}

std::optional<double> MeanOf(const WindowFigures& total) {
    if (total.count == 0) return std::nullopt;
    return total.mean;
}

std::optional<double> DeviationOf(const WindowFigures& total) {
    if (total.count == 0) return std::nullopt;
    // For {2, 4, 9} this is the root of 26 / 3, about 2.94.
    return std::sqrt(total.squares / static_cast<double>(total.count));
}

}  // namespace tessella::cli
