// tessella info PATH [--classified] [--categories] [--mask MASKPATH=VALUE]
//     [--band N | --all-bands] [--json]
#include <cstdio>

#include "common/analysis_report.h"
#include "common/commands.h"
#include "common/json_output.h"
#include "common/layer_description.h"
#include "common/layer_open.h"

namespace tessella::cli {

namespace {

// Describes a raster on stdout, as text or JSON. AddInfoCommand ties the command line to an
// InfoOptions, and RunInfo works from it: usage checks, a look at the header, then one layer
// opened and measured for each band wanted. A mask is applied before the first opening and stays
// in force until the last band is measured, so a return in between has to drop it. Printing comes
// last, from results already held in local values.
constexpr const char* kLabel = "tessella info";

struct InfoOptions {
    std::string path;
    bool classified = false;
    bool categories = false;
    std::string mask;
    // 0 means that --band was not given. RunInfo needs the difference: --all-bands alone is fine,
    // but --all-bands with --band 1 is a usage error.
    int band = 0;
    bool allBands = false;
    bool json = false;
};

// A container names what it holds; that is the whole answer.
int DescribeContainer(const RasterFacts& facts, const std::string& path, bool json) {
    if (json) {
        nlohmann::json out = {{"path", path}, {"driver", facts.driver}};
        nlohmann::json list = nlohmann::json::array();
        for (const Subdataset& s : facts.subdatasets)
            list.push_back({{"path", s.path}, {"description", s.description}});
        out["subdatasets"] = list;
        PrintJson(stdout, out, true);
        return 0;
    }
    std::printf("%s\n  driver:        %s (%s)\n  subdatasets:   %zu (open one by its path)\n%s",
                path.c_str(), facts.driver.c_str(), facts.driverLongName.c_str(),
                facts.subdatasets.size(), ListSubdatasets(facts).c_str());
    return 0;
}

// The figures of band `band` of the file, opened as the engine opens it
// (inside the mask when one is applied); false after a message.
bool MeasureBand(const InfoOptions& options, int band, LayerDescription& d) {
    BandSource source;
    // A non-zero status of any value becomes false here, and RunInfo then ends with 1. Only the
    // first opening passes the status itself on as the exit code.
    if (PrepareSource(kLabel, options.path, band, source) != 0) return false;
    LayerPointer handle(OpenSourceLayer(kLabel, source, options.classified));
    if (!handle) return false;
    d = DescribeLayer(source, handle.get(), options.classified);
    return true;
}

// The order of the steps matters: the command line is checked before the raster is read, and the
// mask is applied before the first opening. Exit codes come from UsageError, from PrepareSource,
// or are 1 for a later failure.
int RunInfo(const CLI::App& command, const InfoOptions& options) {
    std::optional<MaskArgument> mask;
    if (!options.mask.empty()) {
        mask = ParseMaskSpec(options.mask);
        if (!mask)
            return UsageError(command, "--mask wants MASKPATH=VALUE, got '" + options.mask + "'");
    }
    if (options.classified && (options.categories || mask))
        return UsageError(command, "--categories and --mask read the values; drop --classified");
    if (options.allBands && options.band != 0)
        return UsageError(command,
                          "--band N measures one band, --all-bands every band; choose one");

    const RasterFacts header = ReadRasterFacts(options.path, 1);
    // A file with bands of its own is described as a raster even if it also lists subdatasets. A
    // container returns before the mask is applied, so there is nothing to drop.
    if (header.readByGdal && header.bandCount == 0 && !header.subdatasets.empty())
        return DescribeContainer(header, options.path, options.json);
    // Every band is measured from band 1 on: none is left unread to warn of.
    const int firstBand = options.allBands ? 1 : options.band;
    BandSource source;
    if (const int status = PrepareSource(kLabel, options.path, firstBand, source)) return status;
    // The statistics of the opening count only the cells inside the mask.
    if (mask && !ApplyMask(*mask, "info")) return 1;
    LayerPointer handle(OpenSourceLayer(kLabel, source, options.classified));
    if (!handle) {
        if (mask) DropMask();
        return 1;
    }
    LayerDescription description = DescribeLayer(source, handle.get(), options.classified);
    // Kept apart from the mask so that the summary can still be printed after DropMask.
    std::optional<MaskSummary> maskSummary;
    if (mask) maskSummary = SummariseMask(*mask);
    std::vector<ClassCount> categories;
    if (options.categories) {
        // The count needs the open layer, and the names come from the description, so this sits
        // after DescribeLayer and before the handle is released.
        categories = CountCategories(handle.get());
        NameClasses(categories, description.file.classNames);
    }
    handle.reset();
    const int bandCount = options.allBands ? source.Facts().bandCount : 1;
    // Band 1 is already in the description, so the loop starts at 2. With --all-bands on three
    // bands it adds bands 2 and 3 to otherBands; without the flag bandCount is 1 and the body
    // never runs.
    for (int band = 2; band <= bandCount; ++band) {
        LayerDescription other;
        if (!MeasureBand(options, band, other)) {
            if (mask) DropMask();
            return 1;
        }
        description.otherBands.push_back(std::move(other));
    }
    if (mask) DropMask();

    if (options.json) {
        nlohmann::json out = DescriptionJson(description);
        // The mask and categories keys appear only when their options were given, so a reader must
        // not expect them in each answer.
        if (maskSummary) out["mask"] = MaskJson(*maskSummary);
        if (options.categories) out["categories"] = CategoriesJson(categories);
        PrintJson(stdout, out, true);
        return 0;
    }
    PrintDescription(stdout, description);
    if (maskSummary) PrintMaskSummary(stdout, *maskSummary);
    if (options.categories) PrintCategories(stdout, categories);
    return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
    // The parser writes into these fields after this function has returned. The run callback holds
    // a copy of the shared pointer, which keeps them alive until then.
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand(
        "info", "What a raster holds: every band, and the figures of the one the engine reads");
    command->add_option("PATH", options->path, "The raster to describe")->required();
    command->add_flag("--classified", options->classified,
                      "Open PATH as class codes and count the cells of each");
    command->add_flag("--categories", options->categories,
                      "List the class codes present with their cell counts");
    command->add_option("--mask", options->mask, "Count only the cells where MASKPATH holds VALUE")
        ->type_name("MASKPATH=VALUE");
    AddBandOption(*command, options->band);
    command->add_flag("--all-bands", options->allBands,
                      "Give the figures of every band (without it: of band 1, or of --band N)");
    command->add_flag("--json", options->json, "Write the description as JSON");
    SetCommandRun(command, [command, options] { return RunInfo(*command, *options); });
}

}  // namespace tessella::cli
