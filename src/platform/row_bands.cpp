// Bands of rows on std::thread workers, joined before returning.
#include "platform/row_bands.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace tessella {

namespace {

// The processors this thread may run on (taskset, cgroups), not every one
// the machine has: more bands than those only wait for each other.
int32_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

void ForEachRowBand(int32_t rows, int32_t maxBands,
                    const std::function<void(int32_t first, int32_t end)>& band) {
    if (rows <= 0) return;
    const int32_t cores = UsableCores();
    const int32_t bands = std::clamp(std::min(maxBands, cores), 1, rows);
    auto bounds = [&](int32_t k) {
        return static_cast<int32_t>(static_cast<int64_t>(rows) * k / bands);
    };
    // What a band throws (a failed allocation) is kept and thrown on the
    // calling thread once every band is done: nothing ends the process or
    // leaves a thread unjoined.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(bands));
    auto run = [&](int32_t k) noexcept {
        try {
            band(bounds(k), bounds(k + 1));
        } catch (...) {
            failures[static_cast<std::size_t>(k)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    int32_t started = 0;
    // Band 0 is the caller's; a worker that cannot be had leaves its band to
    // the caller too.
    try {
        workers.reserve(static_cast<std::size_t>(bands));
        for (int32_t k = 1; k < bands; ++k, ++started)
            workers.emplace_back(run, k);
    } catch (...) {
    }
    run(0);
    for (int32_t k = started + 1; k < bands; ++k)
        run(k);
    for (std::thread& worker : workers)
        worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace tessella
