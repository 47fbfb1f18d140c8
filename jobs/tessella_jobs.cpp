// The C face of the jobs library: one thin entry per call, which checks its
// pointers, calls one internal operation and keeps every exception inside.
#include <cstring>
#include <memory>
#include <new>

#include "jobs/statistics_job.h"
#include "jobs/window_figures.h"
#include "jobs/window_plan.h"
#include "jobs/window_source.h"
#include "tessella_jobs.h"

namespace {

using namespace tessella::jobs;

// Runs body, giving fallback for any exception: nothing crosses the
// boundary.
template <typename Body, typename Result>
Result Guarded(Body body, Result fallback) {
    // Result is deduced from the fallback alone, so callers spell out int32_t{0} or a typed null
    // pointer; a bare nullptr would make the result type nullptr_t.
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Writes the first capacity entries of a list the caller sized; how many the
// whole list has.
int64_t CopyWindows(const std::vector<Window>& windows, StatisticsWindow* out, int64_t capacity) {
    // The whole count is returned even when fewer entries fit: with 10 windows and a capacity of
    // 4, four are written and 10 is returned. A caller can therefore ask with a null list first,
    // size its array, and call again.
    const auto count = static_cast<int64_t>(windows.size());
    for (int64_t i = 0; out && i < count && i < capacity; ++i)
        out[i] = windows[static_cast<std::size_t>(i)];
    return count;
}

}  // namespace

extern "C" {

int64_t PlanStatisticsWindows(int32_t width, int32_t height, int32_t blockWidth,
                              int32_t blockHeight, int64_t targetCells, StatisticsWindow* windows,
                              int64_t capacity) {
    // A null list forces the capacity to 0, whatever the caller passed, so the planner is never
    // told of room that does not exist.
    return PlanWindows(width, height, blockWidth, blockHeight, targetCells, windows,
                       windows ? capacity : 0);
}

int64_t FixedStatisticsWindows(int32_t width, int32_t height, int32_t columns, int32_t rows,
                               StatisticsWindow* windows, int64_t capacity) {
    return FixedWindows(width, height, columns, rows, windows, windows ? capacity : 0);
}

int64_t CountStatisticsWindows(int32_t width, int32_t height, int32_t columns, int32_t rows) {
    return WindowCount(width, height, columns, rows);
}

int32_t GetPlanningBlockSize(const char* path, int32_t band, int32_t* blockWidth,
                             int32_t* blockHeight) {
    if (!path || band < 1) return 0;
    return Guarded(
        [&]() -> int32_t {
            int width = 0, height = 0;
            if (!PlanningBlockSize(path, band, width, height)) return 0;
            // The sizes are written only after a successful read; on failure the caller's
            // variables keep their values. Either pointer may be null.
            if (blockWidth) *blockWidth = width;
            if (blockHeight) *blockHeight = height;
            return 1;
        },
        int32_t{0});
}

int32_t WindowCoverageProblem(const StatisticsWindow* windows, int64_t count, int32_t width,
                              int32_t height, char* text, int32_t capacity) {
    // Emptied before the check, so that the caller holds a terminated text even when the check
    // throws and -1 is returned.
    if (text && capacity > 0) text[0] = '\0';
    return Guarded(
        [&]() -> int32_t {
            // A negative count is taken as 0; cast directly to an unsigned size it would become a
            // huge length.
            const std::string problem = CoverageProblem(
                windows, count > 0 ? static_cast<std::size_t>(count) : 0, width, height);
            if (text && capacity > 0) {
                // One byte is kept for the terminator: a capacity of 16 takes at most 15
                // characters. The result is the length of the whole problem, so a result of 16 or
                // more tells that caller the text was cut, and 0 means no problem.
                const std::size_t kept =
                    std::min(problem.size(), static_cast<std::size_t>(capacity) - 1);
                std::memcpy(text, problem.data(), kept);
                text[kept] = '\0';
            }
            return static_cast<int32_t>(problem.size());
        },
        int32_t{-1});
}

void ClearWindowFigures(WindowFigures* figures) {
    if (figures) *figures = NoFigures();
}

// Replaces the whole record, histogram and class counts included, so on one record it has to come
// before CountWindowHistogram. The result says whether the window has a layer; the record is
// written either way.
int32_t MeasureWindowValues(LayerHandle* window, WindowFigures* figures) {
    if (!figures) return 0;
    *figures = MeasureValues(window);
    return window && window->layer ? 1 : 0;
}

int32_t CountWindowHistogram(LayerHandle* window, float minimum, float maximum,
                             WindowFigures* figures) {
    if (!figures) return 0;
    return CountHistogram(window, minimum, maximum, *figures) ? 1 : 0;
}

int32_t CountWindowClasses(LayerHandle* window, WindowFigures* figures) {
    // CountClasses adds to the counts already in the record, so a record used for the first time
    // has to go through ClearWindowFigures. Its row buffer is allocated before any cell is
    // counted, so a failed allocation returns 0 with the counts unchanged.
    if (!figures || !window || !window->layer) return 0;
    return Guarded(
        [&] {
            CountClasses(window, *figures);
            return int32_t{1};
        },
        int32_t{0});
}

// A null on either side leaves the total as it was. The same holds for the two merges below.
void MergeWindowValues(WindowFigures* total, const WindowFigures* window) {
    if (total && window) MergeValues(*total, *window);
}

void MergeWindowHistogram(WindowFigures* total, const WindowFigures* window) {
    if (total && window) MergeHistogram(*total, *window);
}

void MergeWindowClasses(WindowFigures* total, const WindowFigures* window) {
    if (total && window) MergeClasses(*total, *window);
}

int32_t GetWindowMean(const WindowFigures* figures, double* mean) {
    // A null record is treated like one without a valid cell: the mean is set to 0 and the result
    // is 0. A true mean of 0 is told apart by the result 1.
    const auto value = figures ? MeanOf(*figures) : std::nullopt;
    if (mean) *mean = value.value_or(0.0);
    return value ? 1 : 0;
}

int32_t GetWindowDeviation(const WindowFigures* figures, double* deviation) {
    const auto value = figures ? DeviationOf(*figures) : std::nullopt;
    if (deviation) *deviation = value.value_or(0.0);
    return value ? 1 : 0;
}

void GetWindowDistribution(const WindowFigures* figures, float* distribution) {
    if (!figures || !distribution) return;
    Guarded(
        [&] {
            // The caller's array must hold TESSELLA_JOBS_HISTOGRAM_BINS floats, since no capacity
            // is passed. If building the list throws, the array is left untouched.
            const std::vector<float> d = DistributionOf(figures->histogram);
            std::memcpy(distribution, d.data(), d.size() * sizeof(float));
            return 0;
        },
        0);
}

StatisticsJob* PlanStatisticsJob(const StatisticsRequest* request) {
    if (!request) return nullptr;
    return Guarded(
        [&]() -> StatisticsJob* {
            // Owned here until release, so the record is freed if planning throws out of this
            // body.
            auto job = std::make_unique<StatisticsJob>(RequestedJob(*request));
            try {
                PlanJob(*job);
            } catch (const std::bad_alloc&) {
                // Has to stand before the std::exception handler, which would catch it too.
                // Rethrown, it reaches Guarded and the caller gets null; other standard exceptions
                // give a job that carries the reason.
                throw;
            } catch (const std::exception& error) {
                // With no windows left, RunStatisticsJob stops at its first check and keeps this
                // reason.
                job->windows.clear();
                job->failure = error.what();
            }
            // Ownership passes to the caller, who ends it with DisposeStatisticsJob.
            return job.release();
        },
        static_cast<StatisticsJob*>(nullptr));
}

void DisposeStatisticsJob(StatisticsJob* job) {
    delete job;
}

const char* GetStatisticsJobFailure(StatisticsJob* job) {
    // The text belongs to the job: it is valid until a later call changes the failure or the job
    // is disposed.
    return job ? job->failure.c_str() : "";
}

int64_t GetStatisticsJobWindows(StatisticsJob* job, StatisticsWindow* windows, int64_t capacity) {
    return job ? CopyWindows(job->windows, windows, capacity) : 0;
}

LayerHandle* OpenStatisticsJobCorner(StatisticsJob* job) {
    if (!job) return nullptr;
    try {
        return OpenCorner(*job);
    } catch (...) {
        job->failure = "out of memory";
        return nullptr;
    }
}

int32_t RunStatisticsJob(StatisticsJob* job) {
    if (!job) return 0;
    if (job->windows.empty()) {
        // A reason left by planning is kept; the general text is used only when there is none.
        if (job->failure.empty()) job->failure = "no window covers the raster";
        return 0;
    }
    try {
        return RunJob(*job) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        job->failure = "out of memory";
        // Running out of memory gives -1, so a host can tell it from the 0 of other failures.
        return -1;
    } catch (const std::exception& error) {
        job->failure = error.what();
    } catch (...) {
        job->failure = "an unexpected failure";
    }
    return 0;
}

const WindowFigures* GetStatisticsJobFigures(StatisticsJob* job) {
    // Built once and shared, so that a null job still yields a readable record. For a real job the
    // pointer leads into the job and ends with it.
    static const WindowFigures none = NoFigures();
    return job ? &job->figures : &none;
}

int32_t GetStatisticsJobRoutes(StatisticsJob* job, int64_t* windows, int64_t* wholeCounted,
                               int64_t* kept, int64_t* reread) {
    // A null job reports zeros and returns 0. After a class run the counts are zeros as well, but
    // the result is 1.
    const JobCounts counts = job ? job->counts : JobCounts{};
    if (windows) *windows = counts.windows;
    if (wholeCounted) *wholeCounted = counts.wholeCounted;
    if (kept) *kept = counts.kept;
    if (reread) *reread = counts.reread;
    return job ? 1 : 0;
}

}  // extern "C"
