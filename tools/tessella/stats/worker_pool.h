// Runs a job's windows on worker processes, one engine in each: the engine
// keeps its failure note and mask per process, so processes, not threads,
// are what let windows open side by side. The workers are forked from the
// program, take windows in turn from a counter in shared memory and write
// each window's figures into a shared slot of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stats/window_figures.h"
#include "stats/window_plan.h"

namespace tessella::cli {

// Computes one window's figures; false with the reason when it cannot.
using WindowTask = std::function<bool(const Window&, WindowFigures&, std::string& reason)>;

struct PoolOutcome {
    bool ok = false;
    std::string failure;                 // names the window and why it failed
    std::vector<WindowFigures> figures;  // one per window, in the plan's order
};

// Told how many windows are done while the workers run (a few times a
// second).
using DoneWindows = std::function<void(long long done, long long total)>;

// Runs task for every window on up to workers processes. The first failing
// window (or a worker that stops without finishing, killed or crashed)
// stops the others and fails the job with its reason.
PoolOutcome RunWindows(const std::vector<Window>& windows, int workers, const WindowTask& task,
                       const DoneWindows& done = nullptr);

// One worker per core, at least 1.
int DefaultWorkers();

}  // namespace tessella::cli
