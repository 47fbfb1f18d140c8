/*
 * Runs the windows of a band on the worker pool and merges what comes back. A value job has two
 * passes: the first measures each window and chooses how its histogram will be obtained, the merge
 * in between finds the raster's range, and the second counts the windows still open over that
 * range. Windows of whole values skip the second pass, as their cells are tallied in a per-worker
 * table during the first. A class job needs one pass only.
 */
#include "jobs/window_job.h"

#include <map>
#include <memory>

#include "jobs/window_source.h"
#include "jobs/worker_pool.h"

namespace tessella::jobs {

namespace {

// The table of whole values a worker counts into: every value of the 8- and
// 16-bit cell types.
constexpr int32_t kLowestWhole = -65536;
// Covers -65536 to 65535, so signed and unsigned 16-bit values both fit.
constexpr int32_t kWholeSpan = 131072;

// Stored in each window's record, which is how the choice made in a worker gets back to
// CountRoutes.
enum Route : int32_t { kNothingLeft = 0, kWholeCounted = 1, kKeptLayer = 2, kReadAgain = 3 };

// What a worker keeps between the passes: its windows' layers, by index,
// within its share of the budget.
struct WorkerMemory {
    std::map<std::size_t, LayerPointer> layers;
    uint64_t bytes = 0;
    bool prepared = false;
};

uint64_t LayerBytes(const Window& w) {
    // Sized as float cells: a window of 1000 x 1000 counts as 4,000,000 bytes.
    return static_cast<uint64_t>(Cells(w)) * sizeof(float);
}

void Prepare(WorkerMemory& memory) {
    // The flag lives in the worker's own memory, so the cache is bounded once per worker, before
    // its first window is opened.
    if (memory.prepared) return;
    BoundWorkerCache();
    memory.prepared = true;
}

WorkerHooks ValueHooks(const WindowJob& job) {
    auto memory = std::make_shared<WorkerMemory>();  // each worker has its own copy
    // The budget is split evenly: 8 GB over 4 workers lets each keep 2 GB. With a budget of 0 no
    // layer is kept, and windows that need a second pass are opened again.
    const uint64_t share = job.keptBytes / static_cast<uint64_t>(job.workers > 0 ? job.workers : 1);
    const std::string path = job.enginePath;
    const int band = job.band;
    WorkerHooks hooks;
    hooks.first = [memory, share, path, band](std::size_t index, const Window& window,
                                              WorkerArea area, WindowFigures& figures,
                                              SecondPhase& need, std::string& reason) {
        Prepare(*memory);
        LayerPointer layer(OpenWindowLayer(path, band, window, false, reason));
        if (!layer) return false;
        figures = MeasureValues(layer.get());
        auto* table = static_cast<int64_t*>(area.bytes);
        // The routes are tried from the least later work to the most: nothing to count, counted
        // now into the table, kept in memory, read again. Only the last two ask for a second pass.
        if (figures.count == 0) {
            figures.route = kNothingLeft;
        } else if (LayerCountWholeValues(layer.get(), kLowestWhole, kWholeSpan, table)) {
            figures.route = kWholeCounted;
        } else if (memory->bytes + LayerBytes(window) <= share) {
            // Counted against the share for the rest of the pass: with a share of 10 MB and
            // windows of 4 MB, two are kept and the third, which would make 12, is read again.
            memory->bytes += LayerBytes(window);
            memory->layers.emplace(index, std::move(layer));
            figures.route = kKeptLayer;
            need = SecondPhase::kKept;
        } else {
            figures.route = kReadAgain;
            need = SecondPhase::kReread;
        }
        return true;
    };
    hooks.second = [memory, path, band](std::size_t index, const Window& window,
                                        const PhaseTwo& told, WindowFigures& figures,
                                        std::string& reason) {
        LayerPointer layer;
        if (auto kept = memory->layers.find(index); kept != memory->layers.end()) {
            // Moved out and erased from the map, so the layer's memory is released when this call
            // ends and does not pile up over the pass.
            layer = std::move(kept->second);
            memory->layers.erase(kept);
        } else {
            // No layer is held under this index, so the window is opened anew, with the cache
            // bounded first in case this worker has not done so.
            Prepare(*memory);
            layer.reset(OpenWindowLayer(path, band, window, false, reason));
            if (!layer) return false;
        }
        // Uses the range of the whole raster, not the window's own, so that a bin means the same
        // values in every window and the histograms can be added.
        CountHistogram(layer.get(), told.minimum, told.maximum, figures);
        return true;
    };
    return hooks;
}

void CountRoutes(const std::vector<WindowFigures>& figures, JobCounts& counts) {
    // Includes windows without a valid cell, which none of the three counters below takes, so
    // those may add up to less.
    counts.windows = static_cast<long long>(figures.size());
    for (const WindowFigures& w : figures) {
        counts.wholeCounted += w.route == kWholeCounted;
        counts.kept += w.route == kKeptLayer;
        counts.reread += w.route == kReadAgain;
    }
}

}  // namespace

bool RunValueJob(const WindowJob& job, WindowFigures& total, std::string& failure,
                 JobCounts* counts) {
    std::vector<int64_t> wholeCounts(kWholeSpan, 0);
    PoolPlan plan;
    plan.windows = &job.windows;
    plan.workers = job.workers;
    // One table for each worker, 131072 counts of 8 bytes or 1 MiB; the first hook and the merge
    // below both read the area in this layout.
    plan.workerBytes = sizeof(int64_t) * kWholeSpan;
    plan.hooks = ValueHooks(job);
    plan.done = job.done;
    // Called between the passes, once the range of every window is known. It merges the records in
    // window order, adds up the workers' tables, and passes the raster's range on to the second
    // pass.
    plan.between = [&](const std::vector<WindowFigures>& first,
                       const std::vector<const void*>& areas, PhaseTwo& told) {
        total = NoFigures();
        for (const WindowFigures& w : first)
            MergeValues(total, w);
        for (const void* area : areas) {
            const auto* table = static_cast<const int64_t*>(area);
            for (int32_t i = 0; i < kWholeSpan; ++i)
                wholeCounts[static_cast<std::size_t>(i)] += table[i];
        }
        told = PhaseTwo{total.minimum, total.maximum};
        return total.count > 0;  // else an empty histogram, as the engine's
    };
    const PoolOutcome outcome = RunWindows(plan);
    if (!outcome.ok) {
        failure = outcome.failure;
        return false;
    }
    if (total.count > 0) {
        // The table holds exact values, so it could be filled before the range was known and is
        // put into bins only now.
        HistogramOfWholeValues(kLowestWhole, kWholeSpan, wholeCounts.data(), total.minimum,
                               total.maximum, total.histogram);
        // Windows counted in the table still have an empty histogram in their record, so this adds
        // only the others and no cell counts twice.
        for (const WindowFigures& w : outcome.figures)
            MergeHistogram(total, w);
    }
    if (counts) CountRoutes(outcome.figures, *counts);
    return true;
}

bool RunClassJob(const WindowJob& job, WindowFigures& total, std::string& failure) {
    auto memory = std::make_shared<WorkerMemory>();
    const std::string path = job.enginePath;
    const int band = job.band;
    PoolPlan plan;
    plan.windows = &job.windows;
    plan.workers = job.workers;
    plan.done = job.done;
    // Bins are fixed by the classified opening, not by a range, so the need for a second pass is
    // never set and no worker table is requested.
    plan.hooks.first = [memory, path, band](std::size_t, const Window& window, WorkerArea,
                                            WindowFigures& figures, SecondPhase&,
                                            std::string& reason) {
        Prepare(*memory);
        LayerPointer layer(OpenWindowLayer(path, band, window, true, reason));
        if (!layer) return false;
        CountClasses(layer.get(), figures);
        return true;
    };
    const PoolOutcome outcome = RunWindows(plan);
    if (!outcome.ok) {
        failure = outcome.failure;
        return false;
    }
    // Reset only after the pool succeeds; a failed run leaves the caller's total as it was.
    total = NoFigures();
    for (const WindowFigures& w : outcome.figures)
        MergeClasses(total, w);
    return true;
}

}  // namespace tessella::jobs
