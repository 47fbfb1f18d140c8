#include "jobs/worker_pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace tessella::jobs {

namespace {

enum SlotState : int32_t { kPending = 0, kRunning = 1, kDone = 2, kFailed = 3 };

struct Slot {
    std::atomic<int32_t> state;   // of phase one
    std::atomic<int32_t> state2;  // of phase two
    std::atomic<int32_t> keptBy;  // the worker that kept it, or -1
    std::atomic<int32_t> second;  // a SecondPhase
    char reason[480];
    WindowFigures figures;
};

struct Shared {
    std::atomic<int64_t> next;   // the next window of phase one
    std::atomic<int64_t> next2;  // the next window to consider in phase two
    std::atomic<int32_t> stop;
    std::atomic<int32_t> phase;  // 2 once phase two may start
    float minimum;
    float maximum;
};

constexpr std::size_t kAreaAlignment = 4096;

std::size_t RoundUp(std::size_t bytes) {
    return (bytes + kAreaAlignment - 1) / kAreaAlignment * kAreaAlignment;
}

// One anonymous shared mapping: the counters, a slot per window, then each
// worker's area. Untouched pages cost nothing, so large areas are cheap
// when a job does not use them.
class SharedBlock {
  public:
    SharedBlock(std::size_t windows, int workers, std::size_t workerBytes)
        : slotsBytes_(RoundUp(sizeof(Shared) + windows * sizeof(Slot))),
          areaBytes_(RoundUp(workerBytes)),
          bytes_(slotsBytes_ + areaBytes_ * static_cast<std::size_t>(workers)) {
        memory_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) {
            memory_ = nullptr;
            return;
        }
        new (memory_) Shared{};
        for (std::size_t i = 0; i < windows; ++i) {
            Slot* slot = new (&SlotAt(i)) Slot{};
            slot->keptBy.store(-1);
        }
    }
    ~SharedBlock() {
        if (memory_) munmap(memory_, bytes_);
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    bool Ready() const { return memory_ != nullptr; }
    Shared& Head() { return *static_cast<Shared*>(memory_); }
    Slot& SlotAt(std::size_t i) {
        return reinterpret_cast<Slot*>(static_cast<char*>(memory_) + sizeof(Shared))[i];
    }
    void* Area(int worker) {
        return static_cast<char*>(memory_) + slotsBytes_ +
               areaBytes_ * static_cast<std::size_t>(worker);
    }

  private:
    std::size_t slotsBytes_;
    std::size_t areaBytes_;
    std::size_t bytes_;
    void* memory_ = nullptr;
};

void CopyReason(Slot& slot, const std::string& reason) {
    std::snprintf(slot.reason, sizeof slot.reason, "%s", reason.c_str());
}

// Runs one phase's step for a slot; a failure stops every worker.
template <typename Step>
bool RunStep(Shared& head, Slot& slot, std::atomic<int32_t>& state, const Step& step) {
    state.store(kRunning);
    std::string reason;
    bool ok = false;
    try {
        ok = step(reason);
    } catch (const std::exception& error) {
        reason = error.what();
    }
    if (!ok) {
        CopyReason(slot, reason.empty() ? "it could not be read" : reason);
        state.store(kFailed);
        head.stop.store(1);
        return false;
    }
    state.store(kDone);
    return true;
}

bool FirstPhase(SharedBlock& block, const PoolPlan& plan, WorkerArea area) {
    Shared& head = block.Head();
    const std::vector<Window>& windows = *plan.windows;
    while (head.stop.load() == 0) {
        const int64_t i = head.next.fetch_add(1);
        if (i >= static_cast<int64_t>(windows.size())) break;
        const std::size_t index = static_cast<std::size_t>(i);
        Slot& slot = block.SlotAt(index);
        const bool ok = RunStep(head, slot, slot.state, [&](std::string& reason) {
            SecondPhase need = SecondPhase::kNone;
            if (!plan.hooks.first(index, windows[index], area, slot.figures, need, reason))
                return false;
            slot.second.store(static_cast<int32_t>(need));
            if (need == SecondPhase::kKept) slot.keptBy.store(area.index);
            return true;
        });
        if (!ok) return false;
    }
    return true;
}

bool SecondPhaseOf(SharedBlock& block, const PoolPlan& plan, int me) {
    Shared& head = block.Head();
    const std::vector<Window>& windows = *plan.windows;
    const PhaseTwo told{head.minimum, head.maximum};
    auto run = [&](std::size_t index) {
        Slot& slot = block.SlotAt(index);
        return RunStep(head, slot, slot.state2, [&](std::string& reason) {
            return plan.hooks.second(index, windows[index], told, slot.figures, reason);
        });
    };
    for (std::size_t i = 0; i < windows.size() && head.stop.load() == 0; ++i)
        if (block.SlotAt(i).keptBy.load() == me && !run(i)) return false;
    while (head.stop.load() == 0) {
        const int64_t i = head.next2.fetch_add(1);
        if (i >= static_cast<int64_t>(windows.size())) break;
        const std::size_t index = static_cast<std::size_t>(i);
        if (block.SlotAt(index).second.load() != static_cast<int32_t>(SecondPhase::kReread))
            continue;
        if (!run(index)) return false;
    }
    return true;
}

// Waits until the program closes its end of the pipe.
void AwaitPhaseTwo(int wake) {
    char byte = 0;
    while (read(wake, &byte, 1) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void WorkerLoop(SharedBlock& block, const PoolPlan& plan, int me, int wake) {
    bool ok = FirstPhase(block, plan, WorkerArea{me, block.Area(me)});
    if (ok && plan.between) {
        AwaitPhaseTwo(wake);
        if (block.Head().phase.load() == 2 && block.Head().stop.load() == 0)
            ok = SecondPhaseOf(block, plan, me);
    }
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);  // no exit handlers: they belong to the program
}

std::string WorkerEnd(int status) {
    if (WIFSIGNALED(status))
        return "a worker stopped on signal " + std::to_string(WTERMSIG(status));
    return "a worker stopped with status " + std::to_string(WEXITSTATUS(status));
}

// The workers of the job, and how the first that did not end cleanly ended.
class Workers {
  public:
    explicit Workers(SharedBlock& block) : block_(block) {}
    void Add(pid_t pid) { running_.push_back(pid); }
    bool Empty() const { return running_.empty(); }
    const std::string& Lost() const { return lost_; }

    // Collects the workers that ended; true when one did.
    bool Reap() {
        bool ended = false;
        for (std::size_t k = 0; k < running_.size();) {
            int status = 0;
            const pid_t pid = waitpid(running_[k], &status, WNOHANG);
            if (pid == 0 || (pid < 0 && errno == EINTR)) {
                ++k;
                continue;
            }
            ended = true;
            // A worker that gave up on a failing window ends with status 1
            // and says why in its slot.
            const bool gaveUp = WIFEXITED(status) && WEXITSTATUS(status) == 1;
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (pid > 0 && !clean && !gaveUp && lost_.empty()) {
                lost_ = WorkerEnd(status);
                block_.Head().stop.store(1);  // the job fails: the others stop early
            }
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(k));
        }
        return ended;
    }

  private:
    SharedBlock& block_;
    std::vector<pid_t> running_;
    std::string lost_;
};

long long CountState(SharedBlock& block, std::size_t windows, bool second) {
    long long done = 0;
    for (std::size_t i = 0; i < windows; ++i) {
        Slot& slot = block.SlotAt(i);
        if (second && slot.second.load() == static_cast<int32_t>(SecondPhase::kNone)) continue;
        done += (second ? slot.state2 : slot.state).load() == kDone;
    }
    return done;
}

long long SecondPhaseWindows(SharedBlock& block, std::size_t windows) {
    long long needed = 0;
    for (std::size_t i = 0; i < windows; ++i)
        needed += block.SlotAt(i).second.load() != static_cast<int32_t>(SecondPhase::kNone);
    return needed;
}

// Waits until every window's first phase is done, a window failed or the
// workers all ended.
void AwaitFirstPhase(SharedBlock& block, std::size_t windows, Workers& workers,
                     const DoneWindows& done) {
    for (;;) {
        const bool ended = workers.Reap();
        const long long finished = CountState(block, windows, false);
        if (done) done(1, finished, static_cast<long long>(windows));
        if (finished == static_cast<long long>(windows) || block.Head().stop.load() != 0 ||
            workers.Empty())
            return;
        if (!ended) usleep(10 * 1000);
    }
}

void AwaitAll(SharedBlock& block, std::size_t windows, Workers& workers, const DoneWindows& done,
              int phase) {
    const long long total = phase == 2 ? SecondPhaseWindows(block, windows) : 0;
    while (!workers.Empty()) {
        const bool ended = workers.Reap();
        if (done && phase == 2) done(2, CountState(block, windows, true), total);
        if (!ended && !workers.Empty()) usleep(10 * 1000);
    }
}

std::string WindowName(const std::vector<Window>& windows, std::size_t i) {
    return "window " + std::to_string(i) + " (" + DescribeWindow(windows[i]) + ")";
}

// The first window whose phase failed or was left running, named with why.
std::string FailedWindow(SharedBlock& block, const std::vector<Window>& windows, bool second,
                         const std::string& lost) {
    auto stateOf = [&](std::size_t i) {
        Slot& slot = block.SlotAt(i);
        if (second && slot.second.load() == static_cast<int32_t>(SecondPhase::kNone)) return kDone;
        return static_cast<SlotState>((second ? slot.state2 : slot.state).load());
    };
    // A window that failed says why; else one its worker left behind.
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (stateOf(i) == kFailed) return WindowName(windows, i) + ": " + block.SlotAt(i).reason;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (stateOf(i) == kRunning)
            return WindowName(windows, i) + ": " + (lost.empty() ? "its worker stopped" : lost);
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (stateOf(i) != kDone)
            return WindowName(windows, i) + ": " + (lost.empty() ? "it was left unread" : lost);
    return "";
}

// Stops every worker that is still waiting between the phases, and collects
// them all.
void WindUp(SharedBlock& block, std::size_t windows, Workers& workers, int& wake) {
    block.Head().stop.store(1);
    if (wake >= 0) close(wake);
    wake = -1;
    AwaitAll(block, windows, workers, nullptr, 1);
}

}  // namespace

int DefaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

PoolOutcome RunWindows(const PoolPlan& plan) {
    PoolOutcome outcome;
    const std::vector<Window>& windows = *plan.windows;
    const int count = std::max(1, std::min<int>(plan.workers, static_cast<int>(windows.size())));
    SharedBlock block(windows.size(), count, plan.workerBytes);
    int pipeEnds[2] = {-1, -1};
    if (!block.Ready() || pipe2(pipeEnds, O_CLOEXEC) != 0) {
        outcome.failure = std::string("cannot set up the workers: ") + std::strerror(errno);
        return outcome;
    }
    int wake = pipeEnds[1];
    std::fflush(nullptr);  // nothing buffered is written twice
    Workers workers(block);
    std::string startFailure;
    for (int k = 0; k < count; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeEnds[1]);  // else the pipe never reads as closed
            WorkerLoop(block, plan, k, pipeEnds[0]);
        }
        if (pid < 0) {
            startFailure = std::string("cannot start a worker: ") + std::strerror(errno);
            block.Head().stop.store(1);
            break;
        }
        workers.Add(pid);
    }
    close(pipeEnds[0]);
    AwaitFirstPhase(block, windows.size(), workers, plan.done);
    if (block.Head().stop.load() != 0 || workers.Empty()) {
        // Every worker is collected before the windows are looked at, so a
        // window still under way when another failed is not blamed.
        WindUp(block, windows.size(), workers, wake);
        std::string failure = FailedWindow(block, windows, false, workers.Lost());
        if (!failure.empty() || !startFailure.empty()) {
            outcome.failure = failure.empty() ? startFailure : failure;
            return outcome;
        }
    }
    for (std::size_t i = 0; i < windows.size(); ++i)
        outcome.figures.push_back(block.SlotAt(i).figures);
    PhaseTwo told;
    std::vector<const void*> areas;
    for (int k = 0; k < count; ++k)
        areas.push_back(block.Area(k));
    // Every first figure is in: a worker lost from here on lost nothing.
    if (!plan.between || !plan.between(outcome.figures, areas, told) ||
        SecondPhaseWindows(block, windows.size()) == 0) {
        WindUp(block, windows.size(), workers, wake);
        outcome.ok = true;
        return outcome;
    }
    block.Head().minimum = told.minimum;
    block.Head().maximum = told.maximum;
    block.Head().phase.store(2);
    close(wake);
    wake = -1;
    AwaitAll(block, windows.size(), workers, plan.done, 2);
    const std::string failure = FailedWindow(block, windows, true, workers.Lost());
    if (!failure.empty()) {
        outcome.failure = failure;
        return outcome;
    }
    for (std::size_t i = 0; i < windows.size(); ++i)
        outcome.figures[i] = block.SlotAt(i).figures;
    outcome.ok = true;
    return outcome;
}

}  // namespace tessella::jobs
