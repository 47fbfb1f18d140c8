// tessella demo [DIR]: writes a small sample and runs the engine over it.
#include <cstdio>
#include <filesystem>

#include "common/commands.h"
#include "demo/demo_steps.h"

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

int RunDemo(const std::string& dir) {
    DemoSample sample;
    sample.dir = dir;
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

}  // namespace

void AddDemoCommand(CLI::App& app) {
    auto dir = std::make_shared<std::string>("demo");
    CLI::App* command =
        app.add_subcommand("demo", "Write a small sample and run the engine over it");
    command->add_option("DIR", *dir, "The folder to write the sample into")->capture_default_str();
    SetCommandRun(command, [dir] { return RunDemo(*dir); });
}

}  // namespace tessella::cli
