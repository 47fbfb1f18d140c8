// tessella demo [DIR]: writes a small sample and runs the engine over it.
#include <cstdio>
#include <filesystem>

#include "commands.h"

namespace tessella::cli {

namespace {

// Each area of the engine adds its step here, in the order they run.
using DemoStep = bool (*)(DemoSample&);
const DemoStep kDemoSteps[] = {
    DemoLayers,
    // Analysis step.
    DemoAnalysis,
    // Conversion step.
    DemoConversion,
    // Display step.
    DemoDisplay,
};

}  // namespace

int RunDemo(const Args& args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: tessella demo [DIR]\n");
        return 2;
    }
    DemoSample sample;
    sample.dir = args.empty() ? "demo" : args[0];
    std::error_code error;
    std::filesystem::create_directories(sample.dir, error);
    if (error) {
        std::fprintf(stderr, "tessella demo: cannot create %s: %s\n", sample.dir.c_str(),
                     error.message().c_str());
        return 1;
    }
    for (DemoStep step : kDemoSteps) {
        if (!step(sample)) return 1;
    }
    std::printf("\ndemo files are in %s/\n", sample.dir.c_str());
    return 0;
}

}  // namespace tessella::cli
