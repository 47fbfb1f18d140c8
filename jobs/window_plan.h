// The windows a raster is read in: rectangles of whole blocks that together
// cover every cell exactly once, each small enough that a worker holds one
// as a layer in bounded memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessella_jobs.h"

namespace tessella::jobs {

using Window = StatisticsWindow;

inline int64_t Cells(const Window& w) {
    return static_cast<int64_t>(w.width) * w.height;
}

constexpr int64_t kWindowCells = TESSELLA_JOBS_WINDOW_CELLS;
constexpr int64_t kMostWindows = TESSELLA_JOBS_MOST_WINDOWS;

// Windows of whole blocks of blockWidth x blockHeight, row bands of the full
// width when a band of block rows is at most 4 x targetCells (a full-width
// band reads every block of a row once), else split at block columns; in
// row-major order. A fixed size (columns, rows > 0) replaces the choice.
// Each writes the first `capacity` windows to `out` and returns how many
// the plan has, so that a caller across the boundary sizes its buffer.
int64_t PlanWindows(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight,
                    int64_t targetCells, Window* out, int64_t capacity);
int64_t FixedWindows(int32_t width, int32_t height, int32_t columns, int32_t rows, Window* out,
                     int64_t capacity);
std::vector<Window> PlanWindows(int32_t width, int32_t height, int32_t blockWidth,
                                int32_t blockHeight, int64_t targetCells = kWindowCells);
std::vector<Window> FixedWindows(int32_t width, int32_t height, int32_t columns, int32_t rows);

// How many windows of columns x rows cover a width x height raster; 0 for
// an empty raster or window.
int64_t WindowCount(int32_t width, int32_t height, int32_t columns, int32_t rows);

// Why windows do not cover a width x height raster exactly once ("window 3
// (column 0, row 64, 100 x 64) reaches beyond the raster", "... overlaps
// ...", "N cells are in no window"); empty when they do.
std::string CoverageProblem(const Window* windows, std::size_t count, int32_t width,
                            int32_t height);
inline std::string CoverageProblem(const std::vector<Window>& windows, int32_t width,
                                   int32_t height) {
    return CoverageProblem(windows.data(), windows.size(), width, height);
}

std::string DescribeWindow(const Window& window);

}  // namespace tessella::jobs
