// The windowed statistics job: the values' figures (range, count, moments
// and whole-number test in a first pass; the histogram over the whole range,
// which needs that range, in a second), or the class counts of a classified
// opening in one pass, every window on a worker process and the figures
// merged in window order.
//
// Most windows are read once. A window of whole values (-65536 .. 65535)
// adds them to its worker's table of counts per value, binned once the range
// is known; a window of other values keeps its layer in its worker for the
// second pass while the worker's share of the memory budget allows, and is
// read again otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/window_figures.h"
#include "jobs/window_plan.h"
#include "jobs/worker_pool.h"

namespace tessella::jobs {

struct WindowJob {
    std::string enginePath;  // what the engine opens for the whole raster
    int band = 1;            // the band of it the windows read
    std::vector<Window> windows;
    int workers = 1;
    uint64_t keptBytes = 0;  // the layers all workers together keep between the passes
    DoneWindows done;        // how far the windows are, when wanted
};

// What a job did, for its report.
struct JobCounts {
    long long windows = 0;
    long long wholeCounted = 0;  // binned from their values' counts
    long long kept = 0;          // second pass from the kept layer
    long long reread = 0;        // read a second time
};

// False with the failing window and its reason.
bool RunValueJob(const WindowJob& job, WindowFigures& total, std::string& failure,
                 JobCounts* counts = nullptr);
bool RunClassJob(const WindowJob& job, WindowFigures& total, std::string& failure);

}  // namespace tessella::jobs
