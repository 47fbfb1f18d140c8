// tessella mosaic SRC... OUT.vrt [-resolution highest|lowest|average|user]
//     [-tr XRES YRES] [-te XMIN YMIN XMAX YMAX] [-tap] [-separate]
//     [-srcnodata "V..."] [-vrtnodata "V..."] [-b BAND]...
//     [-allow_projection_difference]
// A thin caller of the warp library's mosaic (include/tessella_warp.h): the
// options are its texts, in gdalbuildvrt's spelling, handed over as given.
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

constexpr const char* kLabel = "tessella mosaic";

// Lets unique_ptr release the options through the library, whichever return RunMosaic takes.
struct OptionsFree {
    void operator()(TessellaMosaicOptions* options) const { TessellaMosaicOptionsFree(options); }
};
using OptionsPtr = std::unique_ptr<TessellaMosaicOptions, OptionsFree>;

// Parses, runs and reports through one options object, which holds the operands, the failure text
// and the warnings. Wrong usage leaves through UsageError, a failed run with status 1.
int RunMosaic(const CLI::App& command) {
    const std::vector<std::string> words = command.remaining();
    const std::vector<const char*> texts = LibraryTexts(words);
    OptionsPtr options(TessellaMosaicOptionsNew(texts.data()));
    if (!options) {
        std::fprintf(stderr, "%s: out of memory\n", kLabel);
        return 1;
    }
    // An empty text means the words parsed. It is tested before the operand count, so a bad option
    // is named rather than reported as too few operands.
    if (const char* failure = TessellaMosaicOptionsGetFailure(options.get()); *failure)
        return UsageError(command, failure);
    const int32_t operands = TessellaMosaicOptionsGetOperandCount(options.get());
    if (operands < 2) return UsageError(command, "give SRC... OUT.vrt");
    std::vector<const char*> sources;
    // The last operand is OUT and stays out of the sources: for a.tif b.tif out.vrt the count is
    // 3, i takes 0 and 1, and operand 2 is the output.
    for (int32_t i = 0; i + 1 < operands; ++i)
        sources.push_back(TessellaMosaicOptionsGetOperand(options.get(), i));
    const int32_t status =
        TessellaMosaic(options.get(), sources.data(), static_cast<int32_t>(sources.size()),
                       TessellaMosaicOptionsGetOperand(options.get(), operands - 1));
    // The run itself can still find the usage wrong, so this status is split off before the
    // general failure.
    if (status == TESSELLA_WARP_USAGE)
        return UsageError(command, TessellaMosaicOptionsGetFailure(options.get()));
    if (status != TESSELLA_WARP_DONE) {
        std::fprintf(stderr, "%s: %s\n", kLabel, TessellaMosaicOptionsGetFailure(options.get()));
        return 1;
    }
    // Reached on success only; a failed run prints its failure alone.
    PrintLibraryWarnings(kLabel, TessellaMosaicOptionsGetWarnings(options.get()));
    return 0;
}

}  // namespace

void AddMosaicCommand(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("mosaic", "Lay rasters side by side in one VRT, cells untouched");
    command->footer(
        "tessella mosaic SRC... OUT.vrt [options]: the rasters side by side in a VRT\n"
        "(later sources over earlier ones), its sources named relative to its folder\n"
        "where they lie in it. Options in gdalbuildvrt's spelling:\n"
        "  -resolution highest|lowest|average|user (default average; user needs -tr)\n"
        "  -tr XRES YRES, -te XMIN YMIN XMAX YMAX, -tap (needs -tr)\n"
        "  -separate                    each source's first band a band of its own\n"
        "  -srcnodata \"V...\", -vrtnodata \"V...\", -b BAND (repeatable)\n"
        "  -allow_projection_difference take the first source's system for all\n"
        "Sources of another system, cell type or band count than the first are\n"
        "refused, naming both. A failed mosaic leaves nothing at OUT and an earlier\n"
        "OUT as it was.");
    // The options are the mosaic's: they go to it as given.
    command->prefix_command();
    // CLI11 keeps words it does not know in remaining() instead of raising an error, and RunMosaic
    // reads them there.
    command->allow_extras();
    // The words exist only after parsing, so they are read when the command runs. app owns the
    // subcommand and has to outlive this callback.
    SetCommandRun(command, [command] { return RunMosaic(*command); });
}

}  // namespace tessella::cli
