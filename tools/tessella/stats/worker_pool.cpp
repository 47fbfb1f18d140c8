/*
 * Runs a task over windows in forked processes and gathers the figures in window order. RunWindows
 * maps the shared block before it forks, since a child sees only a mapping it inherits. WorkerLoop
 * draws indexes from the shared counter and records the outcome in the slot of that index, while
 * AwaitWorkers in the parent reaps the children and reports progress. The slots decide the verdict
 * once no child is left. The stop flag carries a failure to the other workers, which look at it
 * between windows.
 */
#include "stats/worker_pool.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace tessella::cli {

namespace {

// A slot goes from kPending to kRunning and then to kDone or kFailed. One still at kRunning after
// the workers have ended belonged to a worker that died in the middle of it.
enum SlotState : int32_t { kPending = 0, kRunning = 1, kDone = 2, kFailed = 3 };

// Lives in memory shared between processes, so the reason is a fixed array and not a std::string,
// whose heap buffer would exist in the worker alone.
struct Slot {
    std::atomic<int32_t> state;
    char reason[480];
    WindowFigures figures;
};

struct Shared {
    std::atomic<int64_t> next;
    std::atomic<int32_t> stop;
};

// One anonymous shared mapping: the counter, then a slot per window.
class SharedBlock {
  public:
    explicit SharedBlock(std::size_t windows) : bytes_(sizeof(Shared) + windows * sizeof(Slot)) {
        memory_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) {
            memory_ = nullptr;
            return;
        }
        // Built in place before the fork, so the workers start from counter 0, stop 0 and slots at
        // kPending.
        new (memory_) Shared{};
        for (std::size_t i = 0; i < windows; ++i)
            new (&SlotAt(i)) Slot{};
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

  private:
    std::size_t bytes_;
    void* memory_ = nullptr;
};

// snprintf cuts a longer reason to 479 characters and ends it with a null, so the parent can read
// it as a C string.
void CopyReason(Slot& slot, const std::string& reason) {
    std::snprintf(slot.reason, sizeof slot.reason, "%s", reason.c_str());
}

[[noreturn]] void WorkerLoop(SharedBlock& block, const std::vector<Window>& windows,
                             const WindowTask& task) {
    Shared& head = block.Head();
    int status = 0;
    while (head.stop.load() == 0) {
        // fetch_add gives an index to one worker only, without a lock. The counter may run past
        // the end: with 3 windows and 2 workers it can stop at 5, as the draws of 3 and 4 match no
        // window.
        const int64_t i = head.next.fetch_add(1);
        if (i >= static_cast<int64_t>(windows.size())) break;
        Slot& slot = block.SlotAt(static_cast<std::size_t>(i));
        slot.state.store(kRunning);
        std::string reason;
        bool ok = false;
        try {
            ok = task(windows[static_cast<std::size_t>(i)], slot.figures, reason);
        } catch (const std::exception& error) {
            reason = error.what();
        }
        if (!ok) {
            CopyReason(slot, reason.empty() ? "it could not be read" : reason);
            slot.state.store(kFailed);
            head.stop.store(1);
            status = 1;
            break;
        }
        // Stored after the task has filled the figures, so whoever sees kDone can read them.
        slot.state.store(kDone);
    }
    std::fflush(nullptr);
    _exit(status);  // no exit handlers: they belong to the program
}

std::string WorkerEnd(int status) {
    if (WIFSIGNALED(status))
        return "a worker stopped on signal " + std::to_string(WTERMSIG(status));
    return "a worker stopped with status " + std::to_string(WEXITSTATUS(status));
}

long long CountDone(SharedBlock& block, std::size_t windows) {
    long long done = 0;
    for (std::size_t i = 0; i < windows; ++i)
        done += block.SlotAt(i).state.load() == kDone;
    return done;
}

// Waits for every worker, telling done how far the windows are; returns how
// the first worker that did not end cleanly ended ("" when all did; a
// worker that gave up on a failing window ends with status 1 and says why
// in its slot).
std::string AwaitWorkers(SharedBlock& block, std::size_t windows, std::vector<pid_t> running,
                         const DoneWindows& done) {
    std::string lost;
    while (!running.empty()) {
        bool ended = false;
        for (std::size_t k = 0; k < running.size();) {
            int status = 0;
            const pid_t pid = waitpid(running[k], &status, WNOHANG);
            // Still running, or the call was interrupted: the pid is looked at again in the next
            // sweep. Any other error falls through and drops the pid, or the loop would never end.
            if (pid == 0 || (pid < 0 && errno == EINTR)) {
                ++k;
                continue;
            }
            ended = true;
            const bool gaveUp = WIFEXITED(status) && WEXITSTATUS(status) == 1;
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (pid > 0 && !clean && !gaveUp && lost.empty()) {
                lost = WorkerEnd(status);
                block.Head().stop.store(1);  // the job fails: the others stop early
            }
            // k stays put, because the next pid has moved into its place.
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
        }
        if (done) done(CountDone(block, windows), static_cast<long long>(windows));
        if (!ended && !running.empty()) usleep(50 * 1000);
    }
    return lost;
}

}  // namespace

int DefaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

PoolOutcome RunWindows(const std::vector<Window>& windows, int workers, const WindowTask& task,
                       const DoneWindows& done) {
    PoolOutcome outcome;
    SharedBlock block(windows.size());
    if (!block.Ready()) {
        outcome.failure =
            std::string("cannot map shared memory for the windows: ") + std::strerror(errno);
        return outcome;
    }
    // No more workers than windows, and at least 1: asking for 8 with 3 windows gives 3. An empty
    // plan still forks one, which draws index 0, finds no window and ends with status 0.
    const int count = std::max(1, std::min<int>(workers, static_cast<int>(windows.size())));
    std::fflush(nullptr);  // nothing buffered is written twice
    std::vector<pid_t> children;
    std::string startFailure;
    for (int k = 0; k < count; ++k) {
        const pid_t pid = fork();
        if (pid == 0) WorkerLoop(block, windows, task);
        if (pid < 0) {
            startFailure = std::string("cannot start a worker: ") + std::strerror(errno);
            block.Head().stop.store(1);
            break;
        }
        children.push_back(pid);
    }
    const std::string lost = AwaitWorkers(block, windows.size(), children, done);
    // Goes by index, not by time: when windows 7 and 4 both failed, 4 is the one reported.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Slot& slot = block.SlotAt(i);
        const int32_t state = slot.state.load();
        if (state == kDone) continue;
        const std::string name =
            "window " + std::to_string(i) + " (" + DescribeWindow(windows[i]) + ")";
        if (state == kFailed) {
            outcome.failure = name + ": " + slot.reason;
            return outcome;
        }
        if (state == kRunning) {
            outcome.failure = name + ": " + (lost.empty() ? "its worker stopped" : lost);
            return outcome;
        }
    }
    if (!startFailure.empty() && children.empty()) {
        outcome.failure = startFailure;
        return outcome;
    }
    // A slot not done here is still kPending, its window never started. A fork that failed after
    // others had succeeded fails the job only if it left such a window.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (block.SlotAt(i).state.load() != kDone) {
            outcome.failure = !lost.empty()           ? lost
                              : !startFailure.empty() ? startFailure
                                                      : "a window was left unread";
            return outcome;
        }
        outcome.figures.push_back(block.SlotAt(i).figures);
    }
    outcome.ok = true;
    return outcome;
}

}  // namespace tessella::cli
