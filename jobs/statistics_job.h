// The whole statistics job of one band, as the program runs it: the plan
// (the band's blocks, its windows, their coverage), the upper-left cell as
// every window opens, and the windows on a pool of worker processes with
// their figures merged. It returns what it found, and prints nothing.
#pragma once

#include <string>
#include <vector>

#include "jobs/window_job.h"
#include "tessella_jobs.h"

struct StatisticsJob {
    std::string path;
    int32_t band = 1;
    int32_t width = 0;
    int32_t height = 0;
    bool classified = false;
    int workers = 1;
    int32_t windowColumns = 0;
    int32_t windowRows = 0;
    uint64_t keptBytes = 0;
    StatisticsProgress progress = nullptr;
    void* progressContext = nullptr;

    std::vector<tessella::jobs::Window> windows;
    std::string failure;
    WindowFigures figures = tessella::jobs::NoFigures();
    tessella::jobs::JobCounts counts;
};

namespace tessella::jobs {

StatisticsJob RequestedJob(const StatisticsRequest& request);
// False with the failure set.
bool PlanJob(StatisticsJob& job);
LayerHandle* OpenCorner(StatisticsJob& job);
bool RunJob(StatisticsJob& job);

}  // namespace tessella::jobs
