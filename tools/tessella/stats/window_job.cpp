/*
 * Turns a list of windows into one total. Each job wraps its measure in a Task, Run sends that to
 * the worker pool, and the job folds the returned figures in the order they come back. A value job
 * goes through the pool twice, because the histogram's bins depend on a range known only once
 * every window has been merged. A failure in either pass ends the job with the pool's message.
 */
#include "stats/window_job.h"

#include <memory>

#include "common/layer_open.h"
#include "common/progress.h"
#include "stats/window_source.h"
#include "stats/worker_pool.h"

namespace tessella::cli {

namespace {

// Every worker process opens the source once, on its first window.
WindowTask Task(const WindowJob& job, bool classified,
                const std::function<void(LayerHandle*, WindowFigures&)>& measure) {
    // The task must be copyable and its call operator is const, so the source sits behind a shared
    // pointer to an initially empty holder. It is filled inside the call, hence in the worker and
    // not here.
    auto source = std::make_shared<std::unique_ptr<WindowSource>>();
    const std::string path = job.enginePath;
    return [source, path, classified, measure](const Window& window, WindowFigures& figures,
                                               std::string& reason) {
        if (!*source) {
            BoundWorkerCache();
            *source = std::make_unique<WindowSource>(path);
        }
        // On failure Open leaves its explanation in reason. On success the layer is closed when
        // the call ends, so one task call holds one layer.
        LayerPointer layer((*source)->Open(window, classified, reason));
        if (!layer) return false;
        measure(layer.get(), figures);
        return true;
    };
}

bool Run(const WindowJob& job, const WindowTask& task, std::vector<WindowFigures>& figures,
         std::string& failure, Progress& progress) {
    PoolOutcome outcome =
        RunWindows(job.windows, job.workers, task,
                   [&](long long done, long long total) { progress.Update(done, total); });
    if (!outcome.ok) {
        failure = outcome.failure;
        return false;
    }
    figures = std::move(outcome.figures);
    return true;
}

}  // namespace

bool RunValueJob(const WindowJob& job, WindowFigures& total, std::string& failure) {
    Progress progress(job.progress);
    progress.Span(0.0, 0.5);
    std::vector<WindowFigures> first;
    const auto measure = [](LayerHandle* layer, WindowFigures& f) { f = MeasureValues(layer); };
    if (!Run(job, Task(job, false, measure), first, failure, progress)) return false;
    // Reset only after the first pass has succeeded: a failure there leaves the caller's total
    // untouched, while one in the second pass leaves it without a histogram.
    total = WindowFigures{};
    for (const WindowFigures& w : first)
        MergeValues(total, w);
    if (total.count > 0) {  // else an empty histogram, as the engine's
        progress.Span(0.5, 1.0);
        // Every window must be binned over this same merged range; bins counted over each window's
        // own range could not be added together.
        const float lo = total.minimum, hi = total.maximum;
        std::vector<WindowFigures> second;
        const auto count = [lo, hi](LayerHandle* layer, WindowFigures& f) {
            CountHistogram(layer, lo, hi, f);
        };
        if (!Run(job, Task(job, false, count), second, failure, progress)) return false;
        for (const WindowFigures& w : second)
            MergeHistogram(total, w);
    }
    progress.Done();
    return true;
}

// One pass is enough, since counting codes needs no range beforehand.
bool RunClassJob(const WindowJob& job, WindowFigures& total, std::string& failure) {
    Progress progress(job.progress);
    std::vector<WindowFigures> figures;
    const auto count = [](LayerHandle* layer, WindowFigures& f) { CountClasses(layer, f); };
    if (!Run(job, Task(job, true, count), figures, failure, progress)) return false;
    total = WindowFigures{};
    for (const WindowFigures& w : figures)
        MergeClasses(total, w);
    progress.Done();
    return true;
}

// Scales the bins so that the fullest becomes 1: counts of 2, 8 and 4 give 0.25, 1 and 0.5.
std::vector<float> DistributionOf(const int64_t* histogram) {
    int64_t fullest = 0;
    for (int bin = 0; bin < 128; ++bin)
        fullest = histogram[bin] > fullest ? histogram[bin] : fullest;
    std::vector<float> distribution(128, 0.0f);
    // Without this an empty histogram would divide 0 by 0 and fill the result with NaN.
    if (fullest <= 0) return distribution;
    for (int bin = 0; bin < 128; ++bin)
        distribution[static_cast<std::size_t>(bin)] =
            static_cast<float>(histogram[bin]) / static_cast<float>(fullest);
    return distribution;
}

}  // namespace tessella::cli
