// The C face of the mosaic: thin calls over ParseMosaicRequest and
// RunMosaic. No failure escapes as an exception.
#include <new>
#include <string>
#include <vector>

#include "tessella_warp.h"
#include "warp/mosaic.h"

// The handle a C caller holds. It owns the request and the texts behind the pointers the getters
// return, so those pointers end with TessellaMosaicOptionsFree.
struct TessellaMosaicOptions {
    tessella::warp::MosaicRequest request;
    std::string parseFailure;  // why the texts did not parse; empty when they did
    std::string failure;
    std::string warnings;
};

extern "C" {

// Texts that do not parse still give a handle, whose failure says why; null comes back only when
// an exception was caught.
TessellaMosaicOptions* TessellaMosaicOptionsNew(const char* const* argv) {
    try {
        auto* options = new TessellaMosaicOptions;
        options->parseFailure = tessella::warp::ParseMosaicRequest(argv, options->request);
        options->failure = options->parseFailure;
        return options;
    } catch (...) {
        return nullptr;
    }
}

void TessellaMosaicOptionsFree(TessellaMosaicOptions* options) {
    delete options;
}

int32_t TessellaMosaicOptionsGetOperandCount(const TessellaMosaicOptions* options) {
    return options ? static_cast<int32_t>(options->request.operands.size()) : 0;
}

// The pointer refers into the handle; an index outside 0 to count - 1 gives null.
const char* TessellaMosaicOptionsGetOperand(const TessellaMosaicOptions* options, int32_t index) {
    if (!options || index < 0 || index >= TessellaMosaicOptionsGetOperandCount(options))
        return nullptr;
    return options->request.operands[static_cast<std::size_t>(index)].c_str();
}

int32_t TessellaMosaic(TessellaMosaicOptions* options, const char* const* sources,
                       int32_t sourceCount, const char* output) {
    if (!options) return TESSELLA_WARP_USAGE;
    try {
        // Each run starts again from the parse result, so a handle can be reused without the
        // failure or warnings of the run before.
        options->failure = options->parseFailure;
        options->warnings.clear();
        if (!options->parseFailure.empty()) return TESSELLA_WARP_USAGE;
        std::vector<std::string> paths;
        // A null list or a count of 0 or less gives no paths, and null entries are skipped.
        for (int32_t i = 0; sources && i < sourceCount; ++i)
            if (sources[i]) paths.emplace_back(sources[i]);
        const tessella::warp::WarpOutcome outcome =
            tessella::warp::RunMosaic(options->request, paths, output ? output : "");
        options->failure = outcome.failure;
        // A newline stands between the warnings, with none after the last.
        for (const std::string& line : outcome.warnings)
            options->warnings += (options->warnings.empty() ? "" : "\n") + line;
        return outcome.status;
    } catch (const std::bad_alloc&) {
        options->failure = "out of memory";
    } catch (const std::exception& error) {
        options->failure = error.what();
    } catch (...) {
        options->failure = "an unexpected failure";
    }
    // Reached only through the catch blocks, which have set the failure text.
    return TESSELLA_WARP_FAILED;
}

const char* TessellaMosaicOptionsGetFailure(const TessellaMosaicOptions* options) {
    return options ? options->failure.c_str() : "";
}

// The next TessellaMosaic call changes this text, so a caller that needs it longer must copy it.
const char* TessellaMosaicOptionsGetWarnings(const TessellaMosaicOptions* options) {
    return options ? options->warnings.c_str() : "";
}

}  // extern "C"
