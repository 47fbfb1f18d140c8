/*
 * Splits a raster into a row-major grid of windows and checks that a list of windows covers a
 * raster exactly once. Planning first settles one window size from the block size and the cell
 * target, then lays it out with the same code a caller's fixed size goes through. The vector forms
 * count first and fill a buffer of that size. The check stands apart from planning and reports the
 * first problem it meets as text.
 */
#include "jobs/window_plan.h"

#include <algorithm>
#include <numeric>

namespace tessella::jobs {

namespace {

// Keeps the divisions in PlannedSize away from zero and turns a quotient of zero into one whole
// block.
int64_t AtLeastOne(int64_t value) {
    return value > 0 ? value : 1;
}

// The fixed size a plan of whole blocks takes.
void PlannedSize(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight,
                 int64_t targetCells, int32_t& columns, int32_t& rows) {
    const int64_t bw = std::min<int64_t>(AtLeastOne(blockWidth), AtLeastOne(width));
    const int64_t bh = std::min<int64_t>(AtLeastOne(blockHeight), AtLeastOne(height));
    const int64_t target = AtLeastOne(targetCells);
    int64_t across = width, down = bh;
    // With width 1000, blocks 256 high and a target of 1000000, a block row holds 256000 cells, so
    // three fit and down is 768. A block row between one and four targets gives a quotient of 0
    // and still takes one row.
    if (static_cast<int64_t>(width) * bh <= 4 * target) {
        down = bh * AtLeastOne(target / (AtLeastOne(width) * bh));
    } else {
        across = bw * AtLeastOne(target / (bw * bh));
    }
    // Capping at the raster brings the sizes back into 32 bits. An empty raster gives a size of
    // zero or less, which WindowCount answers with 0.
    columns = static_cast<int32_t>(std::min<int64_t>(across, width));
    rows = static_cast<int32_t>(std::min<int64_t>(down, height));
}

}  // namespace

int64_t WindowCount(int32_t width, int32_t height, int32_t columns, int32_t rows) {
    if (width <= 0 || height <= 0 || columns <= 0 || rows <= 0) return 0;
    // Rounds up, so a partial window at the edge counts: width 1000 in columns of 300 gives 4. The
    // sum is 64-bit because it can pass the 32-bit range.
    const auto across = (int64_t{width} + columns - 1) / columns;
    const auto down = (int64_t{height} + rows - 1) / rows;
    return across * down;
}

int64_t FixedWindows(int32_t width, int32_t height, int32_t columns, int32_t rows, Window* out,
                     int64_t capacity) {
    const int64_t count = WindowCount(width, height, columns, rows);
    int64_t written = 0;
    // Stepping by the clipped size ends exactly at the edge, where adding the full size could
    // overflow. A null out only counts.
    for (int32_t row = 0; row < height && written < capacity && out;
         row += std::min(rows, height - row))
        for (int32_t column = 0; column < width && written < capacity;
             column += std::min(columns, width - column))
            out[written++] = {column, row, std::min(columns, width - column),
                              std::min(rows, height - row)};
    return count;
}

int64_t PlanWindows(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight,
                    int64_t targetCells, Window* out, int64_t capacity) {
    int32_t columns = 0, rows = 0;
    PlannedSize(width, height, blockWidth, blockHeight, targetCells, columns, rows);
    return FixedWindows(width, height, columns, rows, out, capacity);
}

std::vector<Window> FixedWindows(int32_t width, int32_t height, int32_t columns, int32_t rows) {
    std::vector<Window> windows(
        static_cast<std::size_t>(WindowCount(width, height, columns, rows)));
    FixedWindows(width, height, columns, rows, windows.data(),
                 static_cast<int64_t>(windows.size()));
    return windows;
}

std::vector<Window> PlanWindows(int32_t width, int32_t height, int32_t blockWidth,
                                int32_t blockHeight, int64_t targetCells) {
    int32_t columns = 0, rows = 0;
    PlannedSize(width, height, blockWidth, blockHeight, targetCells, columns, rows);
    return FixedWindows(width, height, columns, rows);
}

std::string DescribeWindow(const Window& w) {
    return "column " + std::to_string(w.column) + ", row " + std::to_string(w.row) + ", " +
           std::to_string(w.width) + " x " + std::to_string(w.height);
}

// Windows that lie inside the raster, share no cell and add up to its cell count must cover it
// exactly once.
std::string CoverageProblem(const Window* windows, std::size_t count, int32_t width,
                            int32_t height) {
    if (count == 0 || !windows) return "no window covers the raster";
    int64_t covered = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Window& w = windows[i];
        const std::string name = "window " + std::to_string(i) + " (" + DescribeWindow(w) + ")";
        if (w.width <= 0 || w.height <= 0) return name + " holds no cell";
        if (w.column < 0 || w.row < 0 || int64_t{w.column} + w.width > width ||
            int64_t{w.row} + w.height > height)
            return name + " reaches beyond the raster's " + std::to_string(width) + " x " +
                   std::to_string(height) + " cells";
        covered += Cells(w);
    }
    // Sorted by row, a window can only overlap those that start above its end;
    // kept in their order within a row, so the pair named is the same
    // whatever the sort does with equal rows.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return windows[a].row < windows[b].row; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Window& a = windows[order[i]];
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Window& b = windows[order[j]];
            // The bounds check above keeps this sum within height, so it cannot overflow.
            if (b.row >= a.row + a.height) break;
            // The rows already overlap here, so columns decide. Windows that only touch pass: one
            // ending at column 100 and one starting there share nothing.
            if (b.column < a.column + a.width && a.column < b.column + b.width)
                return "window " + std::to_string(order[i]) + " (" + DescribeWindow(a) +
                       ") overlaps window " + std::to_string(order[j]) + " (" + DescribeWindow(b) +
                       ")";
        }
    }
    const int64_t cells = static_cast<int64_t>(width) * height;
    // Without overlaps covered cannot exceed cells, so the difference is the number missed.
    if (covered != cells)
        return std::to_string(cells - covered) + " of the raster's cells are in no window";
    return "";
}

}  // namespace tessella::jobs
