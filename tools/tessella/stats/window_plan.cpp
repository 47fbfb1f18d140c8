/*
 * Cuts a raster into rectangular windows and checks such a cut. PlanWindows picks a size from the
 * block layout and a target cell count, then leaves the cutting to FixedWindows, which also serves
 * a size given by the caller. CoverageProblem accepts any list, whoever made it, and words its
 * findings with DescribeWindow. Products and sums that could pass the 32-bit range are taken in 64
 * bits.
 */
#include "stats/window_plan.h"

#include <algorithm>
#include <numeric>

namespace tessella::cli {

namespace {

// Keeps divisors above zero and turns a quotient of 0 into one whole block.
int64_t AtLeastOne(int64_t value) {
    return value > 0 ? value : 1;
}

}  // namespace

// Rounds up in both directions: 1000 x 500 cells in windows of 300 x 200 need 4 across and 3 down,
// so 12.
int64_t WindowCount(int32_t width, int32_t height, int32_t columns, int32_t rows) {
    if (width <= 0 || height <= 0 || columns <= 0 || rows <= 0) return 0;
    const auto across = (int64_t{width} + columns - 1) / columns;
    const auto down = (int64_t{height} + rows - 1) / rows;
    return across * down;
}

std::vector<Window> FixedWindows(int32_t width, int32_t height, int32_t columns, int32_t rows) {
    std::vector<Window> windows;
    if (width <= 0 || height <= 0 || columns <= 0 || rows <= 0) return windows;
    // The step is clipped like the window itself, so the last one lands exactly on the edge and
    // the counter cannot overflow near the 32-bit limit.
    for (int32_t row = 0; row < height; row += std::min(rows, height - row))
        for (int32_t column = 0; column < width; column += std::min(columns, width - column))
            windows.push_back(
                {column, row, std::min(columns, width - column), std::min(rows, height - row)});
    return windows;
}

std::vector<Window> PlanWindows(int32_t width, int32_t height, int32_t blockWidth,
                                int32_t blockHeight, int64_t targetCells) {
    // A block larger than the raster counts as the raster's size, which keeps the cell estimates
    // below realistic.
    const int64_t bw = std::min<int64_t>(AtLeastOne(blockWidth), AtLeastOne(width));
    const int64_t bh = std::min<int64_t>(AtLeastOne(blockHeight), AtLeastOne(height));
    const int64_t target = AtLeastOne(targetCells);
    int64_t columns = width, rows = bh;
    // With 256 x 256 blocks and a target of 8388608, a width of 10000 gives 2560000 cells per
    // block row, so 3 block rows fit and windows are 10000 x 768. A width of 200000 exceeds four
    // targets and is split into windows of 32768 x 256.
    if (static_cast<int64_t>(width) * bh <= 4 * target) {
        rows = bh * AtLeastOne(target / (AtLeastOne(width) * bh));
    } else {
        columns = bw * AtLeastOne(target / (bw * bh));
    }
    // Clipped before narrowing, so the casts lose nothing; a small raster becomes a single window.
    return FixedWindows(width, height, static_cast<int32_t>(std::min<int64_t>(columns, width)),
                        static_cast<int32_t>(std::min<int64_t>(rows, height)));
}

std::string DescribeWindow(const Window& w) {
    return "column " + std::to_string(w.column) + ", row " + std::to_string(w.row) + ", " +
           std::to_string(w.width) + " x " + std::to_string(w.height);
}

std::string CoverageProblem(const std::vector<Window>& windows, int32_t width, int32_t height) {
    if (windows.empty()) return "no window covers the raster";
    int64_t covered = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        const std::string name = "window " + std::to_string(i) + " (" + DescribeWindow(w) + ")";
        if (w.width <= 0 || w.height <= 0) return name + " holds no cell";
        if (w.column < 0 || w.row < 0 || int64_t{w.column} + w.width > width ||
            int64_t{w.row} + w.height > height)
            return name + " reaches beyond the raster's " + std::to_string(width) + " x " +
                   std::to_string(height) + " cells";
        covered += w.Cells();
    }
    // Sorted by row, a window can only overlap those that start above its end.
    std::vector<std::size_t> order(windows.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices and not the windows, so messages still give positions in the caller's list.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return windows[a].row < windows[b].row; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Window& a = windows[order[i]];
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Window& b = windows[order[j]];
            if (b.row >= a.row + a.height) break;
            // Ends are exclusive: windows at columns 0 to 99 and 100 to 199 touch without
            // overlapping.
            if (b.column < a.column + a.width && a.column < b.column + b.width)
                return "window " + std::to_string(order[i]) + " (" + DescribeWindow(a) +
                       ") overlaps window " + std::to_string(order[j]) + " (" + DescribeWindow(b) +
                       ")";
        }
    }
    const int64_t cells = static_cast<int64_t>(width) * height;
    // With every window inside the raster and none overlapping, equal counts prove full coverage.
    if (covered != cells)
        return std::to_string(cells - covered) + " of the raster's cells are in no window";
    return "";
}

}  // namespace tessella::cli
