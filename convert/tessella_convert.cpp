// The C face of the convert library: thin calls over ParseConvertRequest
// and Convert. No failure escapes as an exception.
#include "tessella_convert.h"

#include <gdal.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/convert_options.h"

// One handle serves parsing, running and reading back. The request, operands and parseFailure are
// filled when it is made; messages are replaced by each run, so a message text handed to the
// caller lasts only until the next TessellaConvert or the free.
struct TessellaConvertOptions {
    tessella::cli::ConvertRequest request;
    std::vector<std::string> operands;
    std::string parseFailure;  // why the texts did not parse; empty when they did
    std::vector<tessella::cli::ConvertMessage> messages;
    TessellaConvertProgress progress = nullptr;
    void* user = nullptr;
};

namespace {

int CPL_STDCALL ForwardProgress(double fraction, const char*, void* data) {
    auto* options = static_cast<TessellaConvertOptions*>(data);
    options->progress(fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction), options->user);
    return 1;
}

// Puts the messages back to what parsing left, so running the same options twice does not pile up
// texts. The false marks a reason, not a warning.
void KeepParseFailure(TessellaConvertOptions& options) {
    options.messages.clear();
    if (!options.parseFailure.empty()) options.messages.push_back({false, options.parseFailure});
}

}  // namespace

extern "C" {

TessellaConvertOptions* TessellaConvertOptionsNew(const char* const* argv) {
    try {
        auto* options = new TessellaConvertOptions;
        // Texts that do not parse still yield a handle, with the reason among its messages; null
        // means an exception was caught.
        options->parseFailure =
            tessella::cli::ParseConvertRequest(argv, options->request, options->operands);
        KeepParseFailure(*options);
        return options;
    } catch (...) {
        return nullptr;
    }
}

void TessellaConvertOptionsFree(TessellaConvertOptions* options) {
    delete options;
}

int32_t TessellaConvertGetOperandCount(const TessellaConvertOptions* options) {
    return options ? static_cast<int32_t>(options->operands.size()) : 0;
}

const char* TessellaConvertGetOperand(const TessellaConvertOptions* options, int32_t index) {
    if (!options || index < 0 || index >= TessellaConvertGetOperandCount(options)) return nullptr;
    return options->operands[static_cast<std::size_t>(index)].c_str();
}

void TessellaConvertOptionsSetProgress(TessellaConvertOptions* options,
                                       TessellaConvertProgress progress, void* user) {
    if (!options) return;
    options->progress = progress;
    options->user = user;
}

int32_t TessellaConvert(TessellaConvertOptions* options) {
    if (!options) return TESSELLA_CONVERT_USAGE;
    try {
        KeepParseFailure(*options);
        if (!options->parseFailure.empty()) return TESSELLA_CONVERT_USAGE;
        // The callback goes into a copy, so the stored request never holds ForwardProgress. Kept
        // there, it would call a null pointer in a later run whose progress had been set back to
        // null.
        tessella::cli::ConvertRequest request = options->request;
        if (options->progress) {
            request.progress = ForwardProgress;
            request.progressData = options;
        }
        tessella::cli::ConvertResult result = tessella::cli::Convert(request);
        options->messages = std::move(result.messages);
        return static_cast<int32_t>(result.status);
    } catch (...) {
        // Storing the text may itself throw, and no exception may cross the C boundary. clear()
        // allocates nothing, so the worst case is a failed status without a message.
        try {
            options->messages.assign(1, {false, "out of memory"});
        } catch (...) {
            options->messages.clear();
        }
        return TESSELLA_CONVERT_FAILED;
    }
}

int32_t TessellaConvertGetMessageCount(const TessellaConvertOptions* options) {
    return options ? static_cast<int32_t>(options->messages.size()) : 0;
}

const char* TessellaConvertGetMessage(const TessellaConvertOptions* options, int32_t index,
                                      int32_t* kind) {
    if (!options || index < 0 || index >= TessellaConvertGetMessageCount(options)) return nullptr;
    const tessella::cli::ConvertMessage& message =
        options->messages[static_cast<std::size_t>(index)];
    if (kind) *kind = message.warning ? TESSELLA_CONVERT_WARNING : TESSELLA_CONVERT_REASON;
    return message.text.c_str();
}

}  // extern "C"
