// The windowed statistics job: the values' figures in two passes (range,
// count, moments and whole-number test first; the histogram over the whole
// range second), or the class counts of a classified opening in one, every
// window on a worker process and the figures merged in window order.
#pragma once

#include <string>
#include <vector>

#include "stats/window_figures.h"
#include "stats/window_plan.h"

namespace tessella::cli {

struct WindowJob {
    std::string enginePath;  // what the engine opens for the whole raster
    std::vector<Window> windows;
    int workers = 1;
    bool progress = false;  // GDAL's progress line on a terminal
};

// False with the failing window and its reason.
bool RunValueJob(const WindowJob& job, WindowFigures& total, std::string& failure);
bool RunClassJob(const WindowJob& job, WindowFigures& total, std::string& failure);

// The engine's distribution of a histogram: each bin over the fullest one,
// in float32.
std::vector<float> DistributionOf(const int64_t* histogram);

}  // namespace tessella::cli
