// Runs a job's windows on worker processes, one engine in each: the engine
// keeps its failure note and mask per process, so processes, not threads,
// are what let windows open side by side. The workers are forked from the
// program, take windows in turn from a counter in shared memory and write
// each window's figures into a shared slot of its own.
//
// A job may have two phases. The workers stay alive between them, so what a
// worker kept of its windows in the first (their layers) serves it in the
// second: it does the windows it kept first, then takes, in turn, those that
// must be read again. Between the phases the program looks at the first
// phase's figures and says what the second needs (the whole range).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs/window_figures.h"
#include "jobs/window_plan.h"

namespace tessella::jobs {

// What a window needs of the second phase, said by its first.
enum class SecondPhase : int32_t {
    kNone = 0,    // its figures are complete
    kKept = 1,    // its worker kept what the second phase needs
    kReread = 2,  // any worker reads it again
};

// What the program publishes between the phases.
struct PhaseTwo {
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// A shared area of each worker's own, zeroed at the start, which the program
// reads between the phases (a worker's sums over all its windows).
struct WorkerArea {
    int index = 0;
    void* bytes = nullptr;
};

struct WorkerHooks {
    // Phase one of window index: its figures, and what it needs of phase two.
    std::function<bool(std::size_t index, const Window&, WorkerArea, WindowFigures&, SecondPhase&,
                       std::string& reason)>
        first;
    // Phase two of a window this worker kept, or took to read again: adds
    // to the figures phase one left.
    std::function<bool(std::size_t index, const Window&, const PhaseTwo&, WindowFigures&,
                       std::string& reason)>
        second;
};

// Between the phases, in the program: every window's first figures (in the
// plan's order) and every worker's area; true when phase two is to run, with
// what it is told.
using BetweenPhases = std::function<bool(const std::vector<WindowFigures>& figures,
                                         const std::vector<const void*>& areas, PhaseTwo& told)>;

// Told how far the windows are while the workers run (a few times a
// second): phase 1 or 2, windows done, windows of that phase.
using DoneWindows = std::function<void(int phase, long long done, long long total)>;

struct PoolPlan {
    const std::vector<Window>* windows = nullptr;
    int workers = 1;
    std::size_t workerBytes = 0;
    WorkerHooks hooks;
    BetweenPhases between;  // absent: one phase
    DoneWindows done;
};

struct PoolOutcome {
    bool ok = false;
    std::string failure;                 // names the window and why it failed
    std::vector<WindowFigures> figures;  // one per window, in the plan's order
};

// Runs every window's phases on up to plan.workers processes. The first
// failing window (or a worker that stops without finishing, killed or
// crashed) stops the others and fails the job with its reason.
PoolOutcome RunWindows(const PoolPlan& plan);

// One worker per core, at least 1.
int DefaultWorkers();

}  // namespace tessella::jobs
