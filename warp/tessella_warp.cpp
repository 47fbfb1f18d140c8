// The C face of the warp library: thin calls over ParseWarpRequest and
// RunWarp. No failure escapes as an exception.
#include "tessella_warp.h"

#include <new>
#include <string>
#include <vector>

#include "warp/warp_options.h"
#include "warp/warp_run.h"

// Besides the request and its texts, this handle keeps the caller's progress callback and the
// pointer handed back to it. It does not own what user points to.
struct TessellaWarpOptions {
    tessella::warp::WarpRequest request;
    std::string parseFailure;  // why the texts did not parse; empty when they did
    std::string failure;
    std::string warnings;
    TessellaWarpProgress progress = nullptr;
    void* user = nullptr;
};

namespace {

// GDAL calls this with the handle as data. TessellaWarp passes it on only when a callback is set,
// which is why options->progress is called directly. By GDAL's convention 0 stops the work and 1
// goes on; any nonzero answer from the caller becomes 1.
int CPL_STDCALL ForwardProgress(double fraction, const char*, void* data) {
    auto* options = static_cast<TessellaWarpOptions*>(data);
    // GDAL's sums of chunk fractions may overshoot 1 by a rounding.
    const double clamped = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    return options->progress(clamped, options->user) != 0;
}

// Puts a newline between the lines and none at the end; no lines give the empty text.
std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

}  // namespace

extern "C" {

// A parse failure is reported through the handle, not by null, so the caller can ask for the
// reason before freeing it.
TessellaWarpOptions* TessellaWarpOptionsNew(const char* const* argv) {
    try {
        auto* options = new TessellaWarpOptions;
        options->parseFailure = tessella::warp::ParseWarpRequest(argv, options->request);
        options->failure = options->parseFailure;
        return options;
    } catch (...) {
        return nullptr;
    }
}

// Ends every text pointer taken from the handle; null is allowed, since delete ignores it.
void TessellaWarpOptionsFree(TessellaWarpOptions* options) {
    delete options;
}

int32_t TessellaWarpOptionsGetOperandCount(const TessellaWarpOptions* options) {
    return options ? static_cast<int32_t>(options->request.operands.size()) : 0;
}

const char* TessellaWarpOptionsGetOperand(const TessellaWarpOptions* options, int32_t index) {
    if (!options || index < 0 || index >= TessellaWarpOptionsGetOperandCount(options))
        return nullptr;
    return options->request.operands[static_cast<std::size_t>(index)].c_str();
}

// Call this before TessellaWarp, which looks at the callback when it starts the run. A null
// progress switches reporting off.
void TessellaWarpOptionsSetProgress(TessellaWarpOptions* options, TessellaWarpProgress progress,
                                    void* user) {
    if (!options) return;
    options->progress = progress;
    options->user = user;
}

int32_t TessellaWarp(TessellaWarpOptions* options, const char* const* sources, int32_t sourceCount,
                     const char* output) {
    if (!options) return TESSELLA_WARP_USAGE;
    try {
        options->warnings.clear();
        // parseFailure is kept apart from failure because a run overwrites the second. Restoring
        // it here refuses texts that did not parse on each call.
        options->failure = options->parseFailure;
        if (!options->parseFailure.empty()) return TESSELLA_WARP_USAGE;
        std::vector<std::string> paths;
        for (int32_t i = 0; sources && i < sourceCount; ++i)
            if (sources[i]) paths.emplace_back(sources[i]);
        // A null output goes on as the empty text, and the handle goes along as the data of
        // ForwardProgress.
        const tessella::warp::WarpOutcome outcome =
            tessella::warp::RunWarp(options->request, paths, output ? output : "",
                                    options->progress ? ForwardProgress : nullptr, options);
        options->failure = outcome.failure;
        options->warnings = Joined(outcome.warnings);
        return outcome.status;
    } catch (const std::bad_alloc&) {
        options->failure = "out of memory";
    } catch (const std::exception& error) {
        options->failure = error.what();
    } catch (...) {
        options->failure = "an unexpected failure";
    }
    return TESSELLA_WARP_FAILED;
}

// Before a run this is the parse failure, afterwards the result of the last run. A null handle
// gives the empty text.
const char* TessellaWarpOptionsGetFailure(const TessellaWarpOptions* options) {
    return options ? options->failure.c_str() : "";
}

const char* TessellaWarpOptionsGetWarnings(const TessellaWarpOptions* options) {
    return options ? options->warnings.c_str() : "";
}

}  // extern "C"
