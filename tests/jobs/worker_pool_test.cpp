// The worker pool's two phases: what a worker keeps serves it in the second,
// the windows to read again go to any worker, and a failure or a lost worker
// in either phase fails the job naming the window.
#include "jobs/worker_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace tessella::jobs {
namespace {

std::vector<Window> Windows(int count) {
    std::vector<Window> windows;
    for (int i = 0; i < count; ++i)
        windows.push_back({0, i, 10, 1});
    return windows;
}

// Phase one: the window's index as its count, kept by its worker when even,
// to be read again when odd; each worker adds its windows to its area.
// Phase two: records which process served the window and whether it had
// kept it.
struct Record {
    std::vector<Window> windows = Windows(12);
    PoolPlan plan;
    Record(int workers, int failInSecond = -1, bool killInSecond = false) {
        plan.windows = &windows;
        plan.workers = workers;
        plan.workerBytes = sizeof(int64_t);
        auto kept = std::make_shared<std::vector<std::size_t>>();
        plan.hooks.first = [kept](std::size_t i, const Window&, WorkerArea area, WindowFigures& f,
                                  SecondPhase& need, std::string&) {
            f.count = static_cast<int64_t>(i);
            *static_cast<int64_t*>(area.bytes) += 1;
            need = i % 2 == 0 ? SecondPhase::kKept : SecondPhase::kReread;
            if (i % 2 == 0) kept->push_back(i);
            return true;
        };
        plan.hooks.second = [kept, failInSecond, killInSecond](
                                std::size_t i, const Window&, const PhaseTwo& told,
                                WindowFigures& f, std::string& reason) {
            if (static_cast<int>(i) == failInSecond) {
                if (killInSecond) raise(SIGKILL);
                reason = "it broke";
                return false;
            }
            bool wasKept = false;
            for (std::size_t k : *kept)
                wasKept = wasKept || k == i;
            f.histogram[0] = getpid();
            f.histogram[1] = wasKept;
            f.histogram[2] = static_cast<int64_t>(told.maximum);
            return true;
        };
        plan.between = [](const std::vector<WindowFigures>& first,
                          const std::vector<const void*>& areas, PhaseTwo& told) {
            int64_t windows = 0;
            for (const void* area : areas)
                windows += *static_cast<const int64_t*>(area);
            told.maximum = static_cast<float>(windows * 100 + static_cast<int64_t>(first.size()));
            return true;
        };
    }
};

TEST(WorkerPool, KeptWindowsAreServedByTheirWorkerAndTheRestByAny) {
    for (const int workers : {1, 3}) {
        Record job(workers);
        const PoolOutcome outcome = RunWindows(job.plan);
        ASSERT_TRUE(outcome.ok) << outcome.failure;
        ASSERT_EQ(outcome.figures.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            const WindowFigures& f = outcome.figures[i];
            EXPECT_EQ(f.count, static_cast<int64_t>(i));    // phase one's figures kept
            EXPECT_EQ(f.histogram[2], 12 * 100 + 12) << i;  // every area and window seen
            EXPECT_NE(f.histogram[0], 0) << i;              // phase two ran
            EXPECT_NE(f.histogram[0], getpid()) << i;       // in a worker
            // A kept window comes back to the worker that kept it.
            EXPECT_EQ(f.histogram[1], i % 2 == 0 ? 1 : 0) << workers << " workers, window " << i;
        }
    }
}

TEST(WorkerPool, NoSecondPhaseWhenNoWindowNeedsOne) {
    Record job(3);
    job.plan.hooks.first = [](std::size_t i, const Window&, WorkerArea, WindowFigures& f,
                              SecondPhase&, std::string&) {
        f.count = static_cast<int64_t>(i);
        return true;
    };
    const PoolOutcome outcome = RunWindows(job.plan);
    ASSERT_TRUE(outcome.ok) << outcome.failure;
    for (const WindowFigures& f : outcome.figures)
        EXPECT_EQ(f.histogram[0], 0);
}

TEST(WorkerPool, AFailureOrALostWorkerInTheSecondPhaseNamesTheWindow) {
    const struct {
        int window;
        bool kill;
        const char* says;
    } cases[] = {{5, false, "window 5 (column 0, row 5, 10 x 1): it broke"},
                 {4, false, "window 4 (column 0, row 4, 10 x 1): it broke"},
                 {5, true, "a worker stopped on signal 9"},
                 {4, true, "a worker stopped on signal 9"}};
    for (const auto& c : cases) {
        Record job(2, c.window, c.kill);
        const PoolOutcome outcome = RunWindows(job.plan);
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.failure.find(c.says), std::string::npos) << outcome.failure;
        if (c.kill) {
            EXPECT_NE(outcome.failure.find("window "), std::string::npos) << outcome.failure;
        }
    }
}

}  // namespace
}  // namespace tessella::jobs
