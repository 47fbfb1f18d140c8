// tessella demo [DIR]: writes a small sample and runs the engine over it.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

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

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.insert(entry.path().filename().string());
    return names;
}

// A demo that fails, or is cut short by an exception, removes what it
// wrote, and the folder when it made it.
class NewEntriesRemover {
  public:
    NewEntriesRemover(std::string dir, bool made)
        : dir_(std::move(dir)), made_(made), before_(Entries(dir_)) {}
    ~NewEntriesRemover() {
        if (kept_) return;
        std::error_code error;
        if (made_) {
            std::filesystem::remove_all(dir_, error);
            return;
        }
        for (const std::string& name : Entries(dir_))
            if (!before_.count(name))
                std::filesystem::remove_all(std::filesystem::path(dir_) / name, error);
    }
    NewEntriesRemover(const NewEntriesRemover&) = delete;
    NewEntriesRemover& operator=(const NewEntriesRemover&) = delete;
    void Keep() { kept_ = true; }

  private:
    std::string dir_;
    bool made_;
    std::set<std::string> before_;
    bool kept_ = false;
};

int RunDemo(const std::string& dir) {
    DemoSample sample;
    sample.dir = dir;
    std::error_code error;
    const bool existed = std::filesystem::exists(sample.dir, error);
    std::filesystem::create_directories(sample.dir, error);
    if (error) {
        std::fprintf(stderr, "tessella demo: cannot create %s: %s\n", sample.dir.c_str(),
                     error.message().c_str());
        return 1;
    }
    NewEntriesRemover remover(sample.dir, !existed);
    for (DemoStep step : kDemoSteps) {
        if (!step(sample)) return 1;
    }
    remover.Keep();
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
