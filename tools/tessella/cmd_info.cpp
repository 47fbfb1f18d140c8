// tessella info PATH [--classified] [--categories] [--mask MASKPATH=VALUE]
#include <cstdio>

#include "analysis_report.h"
#include "commands.h"
#include "layer_report.h"

namespace tessella::cli {

namespace {
// Reads the arguments, opens the layer as values or as class codes, and prints its report,
// followed by the mask summary and categories if asked for. Misuse returns 2 before a mask is set
// or a layer opened; a mask or layer that fails returns 1.
constexpr const char* kUsage =
    "usage: tessella info PATH [--classified] [--categories] [--mask MASKPATH=VALUE]\n";
}

int RunInfo(const Args& args) {
    std::string path;
    bool classified = false;
    bool categories = false;
    std::optional<MaskArgument> mask;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--classified")
            classified = true;
        else if (arg == "--categories")
            categories = true;
        else if (arg == "--mask" || arg.rfind("--mask=", 0) == 0) {
            // Both spellings are accepted: --mask=a.tif=3 yields a.tif=3 after its first seven
            // characters, while the separate form takes the next argument and steps i past it, so
            // that it is not read as the path. With several masks the last one counts.
            const bool joined = arg != "--mask";
            if (!joined && i + 1 == args.size()) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            const std::string text = joined ? arg.substr(7) : args[++i];
            mask = ParseMaskSpec(text);
            if (!mask) {
                std::fprintf(stderr, "tessella info: --mask wants MASKPATH=VALUE, got '%s'\n",
                             text.c_str());
                return 2;
            }
        } else if (path.empty() && (arg.empty() || arg[0] != '-'))
            path = arg;
        else {
            // A second path ends here too, since path is already filled.
            std::fprintf(stderr, "tessella info: unexpected argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    if (path.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (classified && (categories || mask)) {
        std::fprintf(stderr,
                     "tessella info: --categories and --mask read the values; "
                     "drop --classified\n");
        return 2;
    }
    // The statistics of the opening count only the cells inside the mask.
    if (mask && !ApplyMask(*mask, "info")) return 1;
    LayerHandle* handle =
        classified ? OpenClassifiedLayer(path.c_str()) : OpenDataLayer(path.c_str());
    if (!handle) {
        std::fprintf(stderr, "tessella info: cannot open %s as a %s layer\n", path.c_str(),
                     classified ? "classified" : "raster");
        // The mask outlives the failed opening, so it is dropped on this way out as well.
        if (mask) DropMask();
        return 1;
    }
    PrintLayerInfo(stdout, path, handle);
    if (mask) PrintMaskSummary(stdout, *mask);
    if (categories) PrintCategories(stdout, handle);
    LayerDispose(handle);
    // Dropped only after the reports are printed and the layer is disposed of.
    if (mask) DropMask();
    return 0;
}

}  // namespace tessella::cli
