/*
 * Turns a C request into a job record, cuts the band into windows, and runs them for class counts
 * or for value figures. RequestedJob fills the record, PlanJob adds the windows, and RunJob hands
 * them to the worker pool and stores the merged figures back in the record. The steps share that
 * one record, and each leaves its reason in the failure text. Planning has to come before running,
 * since RunJob takes the window list as it stands.
 */
#include "jobs/statistics_job.h"

#include "jobs/window_source.h"

namespace tessella::jobs {

StatisticsJob RequestedJob(const StatisticsRequest& request) {
    StatisticsJob job;
    job.path = request.path ? request.path : "";
    // Bands count from 1; 0 or less means the first band.
    job.band = request.band > 0 ? request.band : 1;
    job.width = request.width;
    job.height = request.height;
    job.classified = request.classified != 0;
    job.workers = request.workers > 0 ? request.workers : DefaultWorkers();
    job.windowColumns = request.windowColumns;
    job.windowRows = request.windowRows;
    job.keptBytes = request.keptBytes;
    job.progress = request.progress;
    job.progressContext = request.progressContext;
    return job;
}

bool PlanJob(StatisticsJob& job) {
    job.failure.clear();
    // Fixed windows need both sides: 512 x 0 is ignored, and the windows then follow the band's
    // blocks.
    const bool fixed = job.windowColumns > 0 && job.windowRows > 0;
    // Refused before anything is listed: a host's 1 x 1 windows of a large
    // raster would be a list of millions of windows.
    if (const int64_t count =
            fixed ? WindowCount(job.width, job.height, job.windowColumns, job.windowRows) : 0;
        count > kMostWindows) {
        job.failure = "windows of " + std::to_string(job.windowColumns) + " x " +
                      std::to_string(job.windowRows) + " cut the " + std::to_string(job.width) +
                      " x " + std::to_string(job.height) + " raster into " + std::to_string(count) +
                      " windows; at most " + std::to_string(kMostWindows) + " are taken";
        return false;
    }
    int blockWidth = 0, blockHeight = 0;
    // Asked for fixed windows too, though they do not use the block size, so that an unreadable
    // band fails here and not in a worker.
    if (!PlanningBlockSize(job.path, job.band, blockWidth, blockHeight)) {
        job.failure = job.band == 1 ? "GDAL cannot read its first band"
                                    : "GDAL cannot read its band " + std::to_string(job.band);
        return false;
    }
    job.windows = fixed ? FixedWindows(job.width, job.height, job.windowColumns, job.windowRows)
                        : PlanWindows(job.width, job.height, blockWidth, blockHeight);
    // An empty text means that no problem was found, so the failure doubles as the result.
    job.failure = CoverageProblem(job.windows, job.width, job.height);
    return job.failure.empty();
}

LayerHandle* OpenCorner(StatisticsJob& job) {
    std::string reason;
    LayerHandle* corner = OpenWindowLayer(job.path, job.band, {0, 0, 1, 1}, job.classified, reason);
    job.failure = corner ? "" : reason;
    return corner;
}

bool RunJob(StatisticsJob& job) {
    WindowJob run;
    run.enginePath = job.path;
    run.band = job.band;
    run.windows = job.windows;
    run.workers = job.workers;
    run.keptBytes = job.keptBytes;
    if (job.progress) {
        const StatisticsProgress progress = job.progress;
        void* context = job.progressContext;
        // Captures copies of the callback and its context, not the job.
        run.done = [progress, context](int pass, long long done, long long total) {
            progress(pass, done, total, context);
        };
    }
    job.failure.clear();
    // Clears what an earlier run left. RunClassJob is not given the counts, so they stay 0 after a
    // class run.
    job.counts = JobCounts{};
    job.figures = NoFigures();
    return job.classified ? RunClassJob(run, job.figures, job.failure)
                          : RunValueJob(run, job.figures, job.failure, &job.counts);
}

}  // namespace tessella::jobs
