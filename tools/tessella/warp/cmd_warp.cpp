// tessella warp SRC... OUT [-t_srs SRS | --like RASTER] [-s_srs SRS]
//     [-tr XRES YRES | -ts WIDTH HEIGHT] [-te XMIN YMIN XMAX YMAX [-te_srs SRS]]
//     [-tap] [-r KERNEL] [-srcnodata V] [-dstnodata V] [-dstalpha]
//     [-cutline PATH [-cl LAYER] [-cwhere SQL] [-crop_to_cutline]]
//     [-ot TYPE] [-of DRIVER] [-co NAME=VALUE]... [-wm MEMORY] [-et CELLS]
//     [--overwrite]
// A thin caller of the warp library (include/tessella_warp.h): the options
// are its texts, in gdalwarp's spelling, handed over as given.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/commands.h"
#include "common/progress.h"
#include "tessella_warp.h"
#include "warp/library_texts.h"

namespace tessella::cli {

namespace {

constexpr const char* kLabel = "tessella warp";

struct OptionsFree {
    void operator()(TessellaWarpOptions* options) const { TessellaWarpOptionsFree(options); }
};
using OptionsPtr = std::unique_ptr<TessellaWarpOptions, OptionsFree>;

int32_t ShowProgress(double fraction, void* progress) {
    static_cast<Progress*>(progress)->Update(fraction);
    return 1;
}

int RunWarp(const CLI::App& command) {
    const std::vector<std::string> words = command.remaining();
    const std::vector<const char*> texts = LibraryTexts(words);
    OptionsPtr options(TessellaWarpOptionsNew(texts.data()));
    if (!options) {
        std::fprintf(stderr, "%s: out of memory\n", kLabel);
        return 1;
    }
    if (const char* failure = TessellaWarpOptionsGetFailure(options.get()); *failure)
        return UsageError(command, failure);
    const int32_t operands = TessellaWarpOptionsGetOperandCount(options.get());
    if (operands < 2) return UsageError(command, "give SRC... OUT");
    std::vector<const char*> sources;
    for (int32_t i = 0; i + 1 < operands; ++i)
        sources.push_back(TessellaWarpOptionsGetOperand(options.get(), i));
    Progress progress;
    TessellaWarpOptionsSetProgress(options.get(), ShowProgress, &progress);
    const int32_t status =
        TessellaWarp(options.get(), sources.data(), static_cast<int32_t>(sources.size()),
                     TessellaWarpOptionsGetOperand(options.get(), operands - 1));
    if (status == TESSELLA_WARP_USAGE)
        return UsageError(command, TessellaWarpOptionsGetFailure(options.get()));
    if (status != TESSELLA_WARP_DONE) {
        progress.Abandon();
        std::fprintf(stderr, "%s: %s\n", kLabel, TessellaWarpOptionsGetFailure(options.get()));
        return 1;
    }
    progress.Done();
    PrintLibraryWarnings(kLabel, TessellaWarpOptionsGetWarnings(options.get()));
    return 0;
}

}  // namespace

void AddWarpCommand(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("warp", "Reproject and resample rasters onto another grid");
    command->footer(
        "tessella warp SRC... OUT [options]: the rasters onto one grid, written to OUT\n"
        "(.tif, .tiff, .cog.tif, or -of DRIVER). Options in gdalwarp's spelling:\n"
        "  -t_srs SRS | --like RASTER   target system (EPSG code, WKT, PROJ), or another\n"
        "                               raster's system and grid exactly; -s_srs SRS\n"
        "  -tr XRES YRES | -ts W H      cell size or grid size; -te XMIN YMIN XMAX YMAX\n"
        "                               [-te_srs SRS]; -tap aligns on -tr\n"
        "  -r KERNEL                    near (default), bilinear, cubic, cubicspline,\n"
        "                               lanczos, average, rms, mode, min, max, med, q1,\n"
        "                               q3, sum\n"
        "  -srcnodata V, -dstnodata V, -dstalpha\n"
        "  -cutline PATH [-cl LAYER] [-cwhere SQL] [-crop_to_cutline]\n"
        "  -ot TYPE, -of DRIVER, -co NAME=VALUE, -wm MEMORY (default 256 MB),\n"
        "  -et CELLS (default 0: exact), --overwrite\n"
        "Every core is used. Type, no-data, masks and alpha, band descriptions,\n"
        "scale/offset and metadata are kept (colour tables and names with near or\n"
        "mode). A failed warp leaves nothing at OUT and an earlier OUT as it was.");
    // The options are the warp library's: they go to it as given.
    command->prefix_command();
    command->allow_extras();
    SetCommandRun(command, [command] { return RunWarp(*command); });
}

}  // namespace tessella::cli
