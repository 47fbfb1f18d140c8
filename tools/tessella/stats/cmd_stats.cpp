// tessella stats PATH [--classified] [--band N | --all-bands] [--json] [--workers N]
//     [--window COLUMNS,ROWS] [--memory SIZE]
// The figures of `info`, computed window by window on worker processes, for
// rasters of any size.
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "common/commands.h"
#include "common/json_output.h"
#include "common/layer_description.h"
#include "common/layer_open.h"
#include "common/progress.h"
#include "maps/gdal_scope.h"
#include "tessella_jobs.h"

namespace tessella::cli {

namespace {

using maps::DatasetPtr;
using maps::QuietGdal;

// Lets JobPointer hand the job back through DisposeStatisticsJob on every way out of
// MeasureByWindows, the early returns and the throw included. unique_ptr skips the call for a null
// job.
struct JobCloser {
    void operator()(StatisticsJob* job) const { DisposeStatisticsJob(job); }
};
using JobPointer = std::unique_ptr<StatisticsJob, JobCloser>;

constexpr const char* kLabel = "tessella stats";
// Below this many cells the job is over before a progress line would say
// anything.
constexpr long long kLargeRaster = 1LL << 24;

// What the command line fills in. The defaults double as "not given", and RunStats and RequestOf
// rely on them to tell a choice from its absence.
struct StatsOptions {
    std::string path;
    bool classified = false;
    // 0 means no band was chosen; RunStats refuses any other value together with --all-bands.
    int band = 0;
    bool allBands = false;
    bool json = false;
    // 0 unless --workers is given, which accepts 1 to 1024; it goes into the request unchanged.
    int workers = 0;
    // Columns, then rows; empty leaves the window size to the job.
    std::vector<int> window;
    // In bytes. Empty and 0 make the same request, as RequestOf turns the one into the other.
    std::optional<uint64_t> memory;
};

// GDAL's own words on why it cannot open path.
std::string GdalReason(const std::string& path) {
    QuietGdal quiet;
    // Without GDAL_OF_VERBOSE_ERROR a file that no driver recognises yields a null dataset and no
    // error text, and there would be nothing to report.
    DatasetPtr dataset(GDALOpenEx(path.c_str(),
                                  GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                  nullptr, nullptr, nullptr));
    const std::string why = QuietGdal::Last();
    return why.empty() ? ": GDAL does not read it as a raster" : why;
}

// Returns the exit code as well, so that a caller can print the reason and leave in one return
// statement.
int Fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", kLabel, path.c_str(), why.c_str());
    return 1;
}

// Fills the figures into a description whose header is already made: d.classified picks class
// counts or value figures, and the fields of the other kind stay as they were.
void AddFigures(LayerDescription& d, const WindowFigures& total) {
    if (d.classified) {
        // Stops at 254 because slot 255 counts the cells without a class, which are reported apart
        // below. Codes without cells are left out, so counts of 5, 0 and 7 for codes 0 to 2 give
        // the entries {0, 5} and {2, 7}.
        for (int code = 0; code < 255; ++code)
            if (total.classes[code] > 0) d.classes.push_back({code, total.classes[code]});
        // Has to follow the loop, since it names the entries collected there.
        NameClasses(d.classes, d.file.classNames);
        d.noClassCells = total.classes[255];
        return;
    }
    d.wholeNumbers = total.wholeNumbers != 0;
    d.validCells = total.count;  // 0: the description says there is no valid cell
    // The extremes mean something only when a cell was counted, so an empty total gives 0 here
    // instead of whatever the job left in them.
    d.minimum = total.count > 0 ? total.minimum : 0.0f;
    d.maximum = total.count > 0 ? total.maximum : 0.0f;
    double figure = 0.0;
    // The call tells whether it has a figure. When it has none, the description's mean is not
    // assigned, so a missing mean is never shown as 0; the deviation follows the same rule.
    if (GetWindowMean(&total, &figure)) d.mean = figure;
    if (GetWindowDeviation(&total, &figure)) d.standardDeviation = figure;
    // The vector gets its full length first because the next call receives only a bare pointer and
    // cannot make room itself.
    d.distribution.assign(TESSELLA_JOBS_HISTOGRAM_BINS, 0.0f);
    GetWindowDistribution(&total, d.distribution.data());
}

// The progress line of a job, begun when the windows start: a value job's
// two passes share one line.
struct JobProgress {
    // Empty until MeasureByWindows starts the windows, and emptied again once they end; Told
    // ignores reports that arrive outside that time.
    std::optional<Progress> line;
    bool twoPasses = false;
    // Static, so that it fits the request's plain function pointer; the object comes back through
    // context.
    static void Told(int32_t pass, int64_t done, int64_t total, void* context) {
        auto* self = static_cast<JobProgress*>(context);
        if (!self->line) return;
        // Each pass gets half of the line. A report of 30 out of 40 in pass 2 therefore falls
        // three quarters of the way through the span from 0.5 to 1.0.
        if (self->twoPasses) self->line->Span(pass == 1 ? 0.0 : 0.5, pass == 1 ? 0.5 : 1.0);
        self->line->Update(static_cast<long long>(done), static_cast<long long>(total));
    }
};

// The request borrows enginePath's characters and the address of progress. Both must outlive its
// use, so pass a named string and not a temporary.
StatisticsRequest RequestOf(const StatsOptions& options, const std::string& enginePath, int band,
                            const RasterFacts& facts, JobProgress& progress) {
    // The braces zero every field, so windowColumns and windowRows stay 0 when no --window was
    // given.
    StatisticsRequest request{};
    request.path = enginePath.c_str();
    request.band = band;
    request.width = facts.width;
    request.height = facts.height;
    request.classified = options.classified ? 1 : 0;
    request.workers = options.workers;
    if (!options.window.empty()) {
        request.windowColumns = options.window[0];
        request.windowRows = options.window[1];
    }
    request.keptBytes = options.memory.value_or(0);
    request.progress = JobProgress::Told;
    request.progressContext = &progress;
    return request;
}

// The description and figures of the source's band, window by window; 0,
// or the exit code after a message.
int MeasureByWindows(const StatsOptions& options, const BandSource& source, LayerDescription& d) {
    const RasterFacts& facts = source.Facts();
    // Kept in a local because the request points into it. Like progress, it is declared before the
    // job and so destroyed after it.
    const std::string enginePath = source.Path();
    JobProgress progress;
    progress.twoPasses = !options.classified;
    const StatisticsRequest request =
        RequestOf(options, enginePath, source.Band(), facts, progress);
    const JobPointer job(PlanStatisticsJob(&request));
    // Two failures are told apart: a null job means that memory ran out, while a job that could
    // not be planned exists and carries its reason.
    if (!job) throw std::bad_alloc();  // the program's one word for it
    if (const std::string why = GetStatisticsJobFailure(job.get()); !why.empty())
        return Fail(options.path, why);

    // The upper-left cell, opened as the engine opens every window, says
    // what the whole opening would of the no-data value and georeferencing.
    LayerPointer first(OpenStatisticsJobCorner(job.get()));
    // The reason is read from the job, which is still alive here; Fail prints it before the job is
    // disposed of.
    if (!first)
        return Fail(options.path, std::string("cannot open it as a layer: ") +
                                      GetStatisticsJobFailure(job.get()));
    // The raster's own width and height are passed along because the opened layer is just the
    // corner.
    d = DescribeLayerHeader(source, first.get(), options.classified, facts.width, facts.height,
                            false);  // a whole serial read would double the job
    // The header is in d by now, so the corner layer is closed before the windows run and not held
    // until the function returns.
    first.reset();

    // Multiplied in 64 bits, as 100000 x 100000 cells would overflow an int. A 4096 x 4096 raster
    // just reaches the limit and gets a line; 4000 x 4000 does not.
    progress.line.emplace(static_cast<long long>(facts.width) * facts.height >= kLargeRaster);
    // 1 is success, 0 a failure whose text the job holds, and a negative result means memory ran
    // out.
    const int32_t ran = RunStatisticsJob(job.get());
    if (ran == 1) progress.line->Done();
    progress.line.reset();  // an unfinished line ends before the message
    if (ran < 0) throw std::bad_alloc();
    if (ran == 0) return Fail(options.path, GetStatisticsJobFailure(job.get()));
    // Reached only after a successful run. The figures are read through the job's pointer, so they
    // must be copied into d before the job goes out of scope.
    AddFigures(d, *GetStatisticsJobFigures(job.get()));
    return 0;
}

// Checks what needs no file first, then opens the source and checks what depends on its size.
// Output comes last, so a band that fails leaves no partial description on stdout.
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
    // A non-zero status is passed on as the exit code, with no further message from here.
    if (const int status = PrepareSource(kLabel, options.path, firstBand, source)) return status;
    const RasterFacts& facts = source.Facts();
    if (!facts.readByGdal) return Fail(options.path, "cannot open it" + GdalReason(options.path));
    if (facts.width <= 0 || facts.height <= 0)
        return Fail(options.path, "the raster has no cells (" + std::to_string(facts.width) +
                                      " x " + std::to_string(facts.height) + ")");
    // The windows are counted by arithmetic before any job is planned, so an excessive plan is
    // refused without building its list.
    if (!options.window.empty()) {
        const int64_t count =
            CountStatisticsWindows(facts.width, facts.height, options.window[0], options.window[1]);
        if (count > TESSELLA_JOBS_MOST_WINDOWS)
            return UsageError(command, "--window " + std::to_string(options.window[0]) + "," +
                                           std::to_string(options.window[1]) + " cuts the " +
                                           std::to_string(facts.width) + " x " +
                                           std::to_string(facts.height) + " raster into " +
                                           std::to_string(count) + " windows; at most " +
                                           std::to_string(TESSELLA_JOBS_MOST_WINDOWS) +
                                           " are taken (larger windows, or the default)");
    }
    LayerDescription d;
    if (const int status = MeasureByWindows(options, source, d)) return status;
    // Without --all-bands this is 1 and the loop below does not run, even after --band 3: d then
    // already describes the chosen band.
    const int bandCount = options.allBands ? facts.bandCount : 1;
    for (int band = 2; band <= bandCount; ++band) {
        BandSource other;
        if (const int status = PrepareSource(kLabel, options.path, band, other)) return status;
        LayerDescription figures;
        if (const int status = MeasureByWindows(options, other, figures)) return status;
        // The first band's description is the one printed, and the later bands hang from it in
        // ascending order.
        d.otherBands.push_back(std::move(figures));
    }
    if (options.json)
        PrintJson(stdout, DescriptionJson(d), true);
    else
        PrintDescription(stdout, d);
    return 0;
}

}  // namespace

// CLI11 writes the parsed values into these fields after this function has returned. The options
// are therefore shared, and the run callback's copy of the pointer keeps them alive.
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
    // The delimiter splits "512,256" into the two values that expected(2) asks for.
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
                // Leading blanks are skipped so that " -5" is caught too. An empty result accepts
                // the text, and blank text is left for the size's reading to judge.
                const std::size_t first = text.find_first_not_of(" \t");
                return first != std::string::npos && text[first] == '-'
                           ? std::string("a size cannot be negative")
                           : std::string();
            },
            "", "not negative"));
    SetCommandRun(command, [command, options] { return RunStats(*command, *options); });
}

}  // namespace tessella::cli
