// tessella stats PATH [--classified] [--band N | --all-bands] [--json] [--workers N]
//     [--window COLUMNS,ROWS] [--memory SIZE]
// The figures of `info`, computed window by window on worker processes, for
// rasters of any size.
#include <cpl_minixml.h>

#include <cstdio>
#include <optional>

#include "common/commands.h"
#include "common/json_output.h"
#include "common/layer_description.h"
#include "common/layer_open.h"
#include "maps/gdal_scope.h"
#include "stats/window_job.h"
#include "stats/window_source.h"
#include "stats/worker_pool.h"

namespace tessella::cli {

namespace {

using maps::DatasetPtr;
using maps::QuietGdal;

constexpr const char* kLabel = "tessella stats";
// Below this many cells the job is over before a progress line would say
// anything.
constexpr long long kLargeRaster = 1LL << 24;

struct StatsOptions {
    std::string path;
    bool classified = false;
    int band = 0;
    bool allBands = false;
    bool json = false;
    int workers = 0;
    std::vector<int> window;
    std::optional<uint64_t> memory;
};

// A VRT's own blocks say nothing of how its files are laid out: the file
// under its upper-left cell does. Windows as tall as that file's blocks
// decode each block once; windows of the VRT's 128 lines would decode a
// 512-line tile four times, once in each window that crosses it (every
// window opening is a dataset of its own, with a cache of its own).
void FollowSourceBlocks(GDALDatasetH dataset, GDALRasterBandH band, int& width, int& height) {
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    if (!driver || std::string(GDALGetDriverShortName(driver)) != "VRT") return;
    const char* where = GDALGetMetadataItem(band, "Pixel_0_0", "LocationInfo");
    CPLXMLNode* tree = where ? CPLParseXMLString(where) : nullptr;
    const char* file = tree ? CPLGetXMLValue(tree, "=LocationInfo.File", nullptr) : nullptr;
    DatasetPtr source(
        file ? GDALOpenEx(file, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)
             : nullptr);
    if (tree) CPLDestroyXMLNode(tree);
    if (!source || GDALGetRasterCount(source.get()) < 1) return;
    int sourceWidth = 0, sourceHeight = 0;
    GDALGetBlockSize(GDALGetRasterBand(source.get(), 1), &sourceWidth, &sourceHeight);
    if (sourceHeight > height && sourceWidth > 0) {
        width = sourceWidth;
        height = sourceHeight;
    }
}

// The block size of the band, which the windows follow.
bool BlockSize(const std::string& enginePath, int bandNumber, int& width, int& height) {
    QuietGdal quiet;
    DatasetPtr dataset(GDALOpenEx(enginePath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                  nullptr, nullptr));
    if (!dataset || GDALGetRasterCount(dataset.get()) < bandNumber) return false;
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), bandNumber);
    GDALGetBlockSize(band, &width, &height);
    FollowSourceBlocks(dataset.get(), band, width, height);
    return true;
}

// GDAL's own words on why it cannot open path.
std::string GdalReason(const std::string& path) {
    QuietGdal quiet;
    DatasetPtr dataset(GDALOpenEx(path.c_str(),
                                  GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                  nullptr, nullptr, nullptr));
    const std::string why = QuietGdal::Last();
    return why.empty() ? ": GDAL does not read it as a raster" : why;
}

int Fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", kLabel, path.c_str(), why.c_str());
    return 1;
}

void AddFigures(LayerDescription& d, const WindowFigures& total) {
    if (d.classified) {
        for (int code = 0; code < 255; ++code)
            if (total.classes[code] > 0) d.classes.push_back({code, total.classes[code]});
        NameClasses(d.classes, d.file.classNames);
        d.noClassCells = total.classes[255];
        return;
    }
    d.wholeNumbers = total.wholeNumbers;
    d.validCells = total.count;  // 0: the description says there is no valid cell
    d.minimum = total.count > 0 ? total.minimum : 0.0f;
    d.maximum = total.count > 0 ? total.maximum : 0.0f;
    d.mean = MeanOf(total);
    d.standardDeviation = DeviationOf(total);
    d.distribution = DistributionOf(total.histogram);
}

// The description and figures of the source's band, window by window; 0,
// or the exit code after a message.
int MeasureByWindows(const StatsOptions& options, const BandSource& source, LayerDescription& d) {
    const RasterFacts& facts = source.Facts();
    int blockWidth = 0, blockHeight = 0;
    if (!BlockSize(source.Path(), source.Band(), blockWidth, blockHeight))
        return Fail(options.path, "GDAL cannot read its first band");

    WindowJob job;
    job.enginePath = source.Path();
    job.band = source.Band();
    job.windows =
        options.window.empty()
            ? PlanWindows(facts.width, facts.height, blockWidth, blockHeight)
            : FixedWindows(facts.width, facts.height, options.window[0], options.window[1]);
    const std::string gap = CoverageProblem(job.windows, facts.width, facts.height);
    if (!gap.empty()) return Fail(options.path, gap);
    job.workers = options.workers > 0 ? options.workers : DefaultWorkers();
    job.progress = static_cast<long long>(facts.width) * facts.height >= kLargeRaster;

    job.keptBytes = options.memory.value_or(0);

    // The upper-left cell, opened as the engine opens every window, says
    // what the whole opening would of the no-data value and georeferencing.
    std::string reason;
    LayerPointer first(
        OpenWindowLayer(job.enginePath, job.band, {0, 0, 1, 1}, options.classified, reason));
    if (!first) return Fail(options.path, "cannot open it as a layer: " + reason);
    d = DescribeLayerHeader(source, first.get(), options.classified, facts.width, facts.height,
                            false);  // a whole serial read would double the job
    first.reset();

    WindowFigures total;
    const bool done =
        options.classified ? RunClassJob(job, total, reason) : RunValueJob(job, total, reason);
    if (!done) return Fail(options.path, reason);
    AddFigures(d, total);
    return 0;
}

int RunStats(const CLI::App& command, const StatsOptions& options) {
    if (!options.window.empty() &&
        (options.window.size() != 2 || options.window[0] < 1 || options.window[1] < 1))
        return UsageError(command, "--window wants COLUMNS,ROWS, both 1 or more");
    if (ReadByEngineItself(options.path))
        return Fail(options.path,
                    "the engine reads .rlg and .flt files whole; "
                    "windowed statistics read rasters through GDAL "
                    "(use tessella info)");
    BandSource source;
    if (options.allBands && options.band != 0)
        return UsageError(command,
                          "--band N measures one band, --all-bands every band; choose one");
    // Every band is measured from band 1 on: none is left unread to warn of.
    const int firstBand = options.allBands ? 1 : options.band;
    if (const int status = PrepareSource(kLabel, options.path, firstBand, source)) return status;
    const RasterFacts& facts = source.Facts();
    if (!facts.readByGdal) return Fail(options.path, "cannot open it" + GdalReason(options.path));
    if (facts.width <= 0 || facts.height <= 0)
        return Fail(options.path, "the raster has no cells (" + std::to_string(facts.width) +
                                      " x " + std::to_string(facts.height) + ")");
    if (!options.window.empty()) {
        const int64_t count =
            WindowCount(facts.width, facts.height, options.window[0], options.window[1]);
        if (count > kMostWindows)
            return UsageError(command, "--window " + std::to_string(options.window[0]) + "," +
                                           std::to_string(options.window[1]) + " cuts the " +
                                           std::to_string(facts.width) + " x " +
                                           std::to_string(facts.height) + " raster into " +
                                           std::to_string(count) + " windows; at most " +
                                           std::to_string(kMostWindows) +
                                           " are taken (larger windows, or the default)");
    }
    LayerDescription d;
    if (const int status = MeasureByWindows(options, source, d)) return status;
    const int bandCount = options.allBands ? facts.bandCount : 1;
    for (int band = 2; band <= bandCount; ++band) {
        BandSource other;
        if (const int status = PrepareSource(kLabel, options.path, band, other)) return status;
        LayerDescription figures;
        if (const int status = MeasureByWindows(options, other, figures)) return status;
        d.otherBands.push_back(std::move(figures));
    }
    if (options.json)
        PrintJson(stdout, DescriptionJson(d), true);
    else
        PrintDescription(stdout, d);
    return 0;
}

}  // namespace

void AddStatsCommand(CLI::App& app) {
    auto options = std::make_shared<StatsOptions>();
    CLI::App* command = app.add_subcommand(
        "stats", "The figures of info, window by window on every core, for rasters of any size");
    command->add_option("PATH", options->path, "The raster to measure")->required();
    command->add_flag("--classified", options->classified,
                      "Open PATH as class codes and count the cells of each");
    AddBandOption(*command, options->band);
    command->add_flag("--all-bands", options->allBands,
                      "Give the figures of every band (without it: of band 1, or of --band N)");
    command->add_flag("--json", options->json, "Write the figures as info --json does");
    command->add_option("--workers", options->workers, "Worker processes (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    command
        ->add_option("--window", options->window,
                     "Window size in cells (default: whole blocks, about 8 Mi cells)")
        ->type_name("COLUMNS,ROWS")
        ->delimiter(',')
        ->expected(2);
    command
        ->add_option("--memory", options->memory,
                     "Memory the workers may keep window layers in between the two passes, "
                     "which spares reading them again (default 0: fractional windows are read "
                     "twice)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false).description(""))
        // Inserted ahead of the size's reading, which would take "-5" for a
        // size of 2^64 - 5 bytes.
        ->transform(CLI::Validator(
            [](std::string& text) {
                const std::size_t first = text.find_first_not_of(" \t");
                return first != std::string::npos && text[first] == '-'
                           ? std::string("a size cannot be negative")
                           : std::string();
            },
            "", "not negative"));
    SetCommandRun(command, [command, options] { return RunStats(*command, *options); });
}

}  // namespace tessella::cli
