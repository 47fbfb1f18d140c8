// tessella info PATH [--classified] [--categories] [--mask MASKPATH=VALUE]
#include <cstdio>

#include "common/analysis_report.h"
#include "common/commands.h"
#include "common/layer_report.h"

namespace tessella::cli {

namespace {

struct InfoOptions {
    std::string path;
    bool classified = false;
    bool categories = false;
    std::string mask;
};

int RunInfo(const CLI::App& command, const InfoOptions& options) {
    std::optional<MaskArgument> mask;
    if (!options.mask.empty()) {
        mask = ParseMaskSpec(options.mask);
        if (!mask)
            return UsageError(command, "--mask wants MASKPATH=VALUE, got '" + options.mask + "'");
    }
    if (options.classified && (options.categories || mask))
        return UsageError(command, "--categories and --mask read the values; drop --classified");
    const std::string& path = options.path;
    // The statistics of the opening count only the cells inside the mask.
    if (mask && !ApplyMask(*mask, "info")) return 1;
    LayerHandle* handle =
        options.classified ? OpenClassifiedLayer(path.c_str()) : OpenDataLayer(path.c_str());
    if (!handle) {
        std::fprintf(stderr, "tessella info: cannot open %s as a %s layer\n", path.c_str(),
                     options.classified ? "classified" : "raster");
        if (mask) DropMask();
        return 1;
    }
    PrintLayerInfo(stdout, path, handle);
    if (mask) PrintMaskSummary(stdout, *mask);
    if (options.categories) PrintCategories(stdout, handle);
    LayerDispose(handle);
    if (mask) DropMask();
    return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info", "What the engine reads from a raster");
    command->add_option("PATH", options->path, "The raster to describe")->required();
    command->add_flag("--classified", options->classified, "Open PATH as class codes");
    command->add_flag("--categories", options->categories,
                      "List the class codes present with their cell counts");
    command->add_option("--mask", options->mask, "Count only the cells where MASKPATH holds VALUE")
        ->type_name("MASKPATH=VALUE");
    SetCommandRun(command, [command, options] { return RunInfo(*command, *options); });
}

}  // namespace tessella::cli
