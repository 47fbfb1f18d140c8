#include "common/layer_open.h"

#include <charconv>
#include <cstdio>

#include "common/progress.h"

namespace tessella::cli {

namespace {
// Below this many cells an opening is over before a progress line would say
// anything.
constexpr long long kLargeRaster = 1LL << 22;
}  // namespace

void AddBandOption(CLI::App& command, int& band) {
    command.add_option("--band", band, "Read band N of the raster (the engine reads band 1)")
        ->type_name("N")
        ->check(
            [](const std::string& text) {
                int value = 0;
                const char* end = text.data() + text.size();
                const auto parsed = std::from_chars(text.data(), end, value);
                return parsed.ec == std::errc() && parsed.ptr == end && value >= 1
                           ? std::string()
                           : "a band number is 1 or more, not " + text;
            },
            "");
}

std::string WithEngineReason(const std::string& message) {
    const char* reason = GetLastFailure();
    return reason && *reason ? message + ": " + reason : message;
}

int PrepareSource(const std::string& label, const std::string& path, int band, BandSource& source) {
    std::string error;
    const int status = source.Prepare(path, band, error);
    if (status != 0) {
        std::fprintf(stderr, "%s: %s\n", label.c_str(), error.c_str());
        return status;
    }
    const std::string warning = source.BandWarning();
    if (!warning.empty()) std::fprintf(stderr, "%s: warning: %s\n", label.c_str(), warning.c_str());
    return 0;
}

LayerHandle* OpenSourceLayer(const std::string& label, const BandSource& source, bool classified) {
    const RasterFacts& facts = source.Facts();
    LayerHandle* handle = nullptr;
    {
        // The engine reads the whole raster in one call: the line shows that
        // a long step is under way and when it ends.
        Progress progress(static_cast<long long>(facts.width) * facts.height >= kLargeRaster);
        const char* path = source.Path().c_str();
        handle = classified ? OpenClassifiedLayerBand(path, source.Band())
                            : OpenDataLayerBand(path, source.Band());
        if (handle) progress.Done();
    }  // a line left unfinished ends here, before the message
    if (!handle) {
        const std::string message =
            WithEngineReason("cannot open " + source.Path() + " as a " +
                             (classified ? "classified" : "raster") + " layer");
        std::fprintf(stderr, "%s: %s\n", label.c_str(), message.c_str());
    }
    return handle;
}

}  // namespace tessella::cli
