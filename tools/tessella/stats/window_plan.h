// The windows a raster is read in: rectangles of whole blocks that together
// cover every cell exactly once, each small enough that a worker holds one
// as a layer in bounded memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessella::cli {

struct Window {
    int32_t column = 0;
    int32_t row = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t Cells() const { return static_cast<int64_t>(width) * height; }
};

// About this many cells a window (5 bytes each as a layer: values and bins).
constexpr int64_t kWindowCells = int64_t{8} << 20;

// Windows of whole blocks of blockWidth x blockHeight, row bands of the full
// width when a band of block rows is at most 4 x targetCells (a full-width
// band reads every block of a row once), else split at block columns; in
// row-major order. A fixed size (columns, rows > 0) replaces the choice.
std::vector<Window> PlanWindows(int32_t width, int32_t height, int32_t blockWidth,
                                int32_t blockHeight, int64_t targetCells = kWindowCells);
std::vector<Window> FixedWindows(int32_t width, int32_t height, int32_t columns, int32_t rows);

// The most windows a job takes: each is a task and an opening of its own, so
// a plan of tiny windows would cost more in planning and opening than in
// reading (a 6000 x 6000 raster in 1 x 1 windows is 36 million of them).
constexpr int64_t kMostWindows = int64_t{1} << 20;
// How many windows of columns x rows cover a width x height raster; 0 for
// an empty raster or window.
int64_t WindowCount(int32_t width, int32_t height, int32_t columns, int32_t rows);

// Why windows do not cover a width x height raster exactly once ("window 3
// (column 0, row 64, 100 x 64) reaches beyond the raster", "... overlaps
// ...", "N cells are in no window"); empty when they do.
std::string CoverageProblem(const std::vector<Window>& windows, int32_t width, int32_t height);

std::string DescribeWindow(const Window& window);

}  // namespace tessella::cli
