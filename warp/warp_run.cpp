/*
 * Carries one warp from a checked request to files in place, or stops at the first step that
 * refuses. RunSteps calls the steps in order, and each hands back a Verdict that tests true when
 * there is a reason to stop, while a default one means carry on. The steps share the request,
 * which some of them rewrite, the opened sources and the Plan. GDAL's warper runs twice on the
 * same request and sources: first into a VRT in memory that fixes the grid, then into a staged
 * file that is compared with that plan before it may replace anything. GDAL's last error is shared
 * state too, so it is reset before each warp and read before other calls can change it.
 */
#include "warp/warp_run.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_utils.h>

#include <filesystem>

#include "convert/copy_check.h"
#include "convert/foreign_companions.h"
#include "convert/staged_output.h"
#include "maps/gdal_scope.h"
#include "warp/antimeridian.h"
#include "warp/file_description.h"
#include "warp/mosaic_resolution.h"
#include "warp/warp_arguments.h"
#include "warp/warp_sources.h"

namespace fs = std::filesystem;

namespace tessella::warp {

namespace {

using maps::DatasetPtr;
using maps::QuietGdal;

// The comparison ignores case, so "-of cog" takes the two-step COG path as well.
bool IsCog(const std::string& driver) {
    return EQUAL(driver.c_str(), "COG");
}

// A file of cells that GDAL's warper can create, or COG (warped into a
// staged GeoTIFF, then laid out).
Verdict DriverProblem(const std::string& driver, const WarpRequest& request) {
    if (driver.empty())
        return Verdict::Usage("OUT must end in .tif, .tiff or .cog.tif (or give -of DRIVER)");
    // Drivers can be looked up by name only once they are registered. OpenSources registers them
    // again, which does no harm.
    GDALAllRegister();
    GDALDriverH handle = GDALGetDriverByName(driver.c_str());
    if (!handle) return Verdict::Usage("-of " + driver + " is not a GDAL driver");
    if (EQUAL(driver.c_str(), "VRT") || EQUAL(driver.c_str(), "MEM"))
        return Verdict::Usage("-of " + driver + " holds no file of cells; warp into a file");
    char** metadata = GDALGetMetadata(handle, nullptr);
    // GDAL's COG driver can only copy a finished dataset, so it lacks the create capability and is
    // exempt from that test. Any other driver needs it because the warper writes into the new file
    // block by block.
    if (!CSLFetchBoolean(metadata, GDAL_DCAP_RASTER, FALSE) ||
        (!IsCog(driver) && !CSLFetchBoolean(metadata, GDAL_DCAP_CREATE, FALSE)))
        return Verdict::Usage("-of " + driver + ": GDAL's warper cannot write it");
    CPLStringList options;
    for (const std::string& option : request.creationOptions) {
        options.AddString(option.c_str());
        // These options would let the COG driver warp again during the layout, and the result
        // would no longer match the plan. The name is matched without regard to case and with its
        // "=", so "res=10" is refused.
        if (IsCog(driver))
            for (const char* grid : {"TILING_SCHEME=", "TARGET_SRS=", "RES=", "EXTENT="})
                if (STARTS_WITH_CI(option.c_str(), grid))
                    return Verdict::Usage("-co " + option +
                                          ": the warp's own options set the grid");
    }
    // GDAL reports an unknown or malformed option through its error state, so the message is
    // fetched right after the call.
    if (!request.creationOptions.empty() && !GDALValidateCreationOptions(handle, options.List()))
        return Verdict::Usage("-co: " + std::string(CPLGetLastErrorMsg()));
    return {};
}

// Runs after OpenSources because it needs the full file list, which includes side files: an output
// named like a source's companion is refused too. A folder that cannot be examined counts as no
// folder here, and staging then reports what is wrong.
Verdict OutputProblem(const std::string& output, const OpenedSources& sources) {
    for (const std::string& file : sources.files)
        if (cli::SameFile(output, file))
            return Verdict::Usage(output +
                                  " is a file of a source; a warp never replaces its "
                                  "sources");
    std::error_code ignored;
    if (fs::is_directory(output, ignored))
        return Verdict::Data("cannot write " + output + ": it is a folder");
    return {};
}

// A bare name such as "out.tif" has an empty parent, which the free-space query could not look up,
// so it becomes "."; "a/out.tif" gives "a".
std::string FolderOf(const std::string& output) {
    const fs::path parent = fs::path(output).parent_path();
    return parent.empty() ? "." : parent.string();
}

// Looks at the last error since the latest CPLErrorReset, so callers reset before the work they
// want judged. Warnings do not count as failure.
bool GdalFailed() {
    const CPLErr last = CPLGetLastErrorType();
    return last == CE_Failure || last == CE_Fatal;
}

// GDALWarp into `path` (empty with VRT: the plan in memory).
DatasetPtr Warp(const std::string& path, const CPLStringList& args, OpenedSources& sources,
                GDALProgressFunc progress, void* user) {
    // GDAL takes a non-const list but only reads it, hence the cast. The options belong to this
    // function and are freed after the warp; the returned dataset belongs to the caller, and is
    // null on failure with the reason left in GDAL's error state.
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(args.List()), nullptr);
    if (!options) return nullptr;
    if (progress) GDALWarpAppOptionsSetProgress(options, progress, user);
    int usageError = 0;
    DatasetPtr warped(GDALWarp(path.c_str(), nullptr, static_cast<int>(sources.handles.size()),
                               sources.handles.data(), options, &usageError));
    GDALWarpAppOptionsFree(options);
    return warped;
}

// Filled by MakePlan and read by every later step. The --like arguments are kept so that the
// second warp gets the very same grid words as the first.
struct Plan {
    DatasetPtr grid;  // the output's grid and description, as a warped VRT
    std::vector<std::string> likeGrid;
};

Verdict MakePlan(const WarpRequest& request, OpenedSources& sources, Plan& plan) {
    if (!request.likeRaster.empty()) {
        std::string error;
        plan.likeGrid = LikeArguments(request.likeRaster, error);
        // With --like given, an empty list can only mean failure, and the text in error says why.
        if (plan.likeGrid.empty()) return Verdict::Data(error);
    }
    CPLErrorReset();
    // An empty path with the VRT format yields a dataset in memory that describes the result
    // without computing cells, so the grid can be checked cheaply before anything is written.
    plan.grid = Warp("", WarpArguments(request, plan.likeGrid, "VRT"), sources, nullptr, nullptr);
    if (!plan.grid) return Verdict::Data("GDAL's warper cannot plan the grid" + QuietGdal::Last());
    // A warp without any system gives the plan an empty one, the file none.
    const char* wkt = GDALGetProjectionRef(plan.grid.get());
    if (!wkt || !*wkt) GDALSetSpatialRef(plan.grid.get(), nullptr);
    // Applied to the plan as well as to the written file, since Verify compares the two. No
    // warning list is passed here, or the user could read the same warning twice.
    CarryClasses(sources.handles.front(), plan.grid.get(), request.kernel, nullptr);
    return {};
}

// Lays the warped GeoTIFF out as a COG at `staged` and deletes it with its
// side files (GDAL's .aux.xml of it must not go with the set).
Verdict LayOutCog(const WarpRequest& request, const std::string& warpedPath,
                  const std::string& staged, GDALProgressFunc progress, void* user) {
    CPLStringList args;
    args.AddString("-of");
    args.AddString("COG");
    for (const std::string& option : request.creationOptions) {
        args.AddString("-co");
        args.AddString(option.c_str());
    }
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args.List(), nullptr);
    // The layout takes the last tenth of the progress that WriteCells began: halfway through it,
    // the caller sees 0.95. Without a callback there is no scaled object, and destroying null is
    // harmless.
    void* scaled = progress ? GDALCreateScaledProgress(0.9, 1, progress, user) : nullptr;
    if (options && scaled) GDALTranslateOptionsSetProgress(options, GDALScaledProgress, scaled);
    DatasetPtr source(GDALOpen(warpedPath.c_str(), GA_ReadOnly));
    DatasetPtr laid(options && source
                        ? GDALTranslate(staged.c_str(), source.get(), options, nullptr)
                        : nullptr);
    GDALTranslateOptionsFree(options);
    GDALDestroyScaledProgress(scaled);
    const bool ok = laid != nullptr;
    // Closing the COG flushes it and may still raise an error, so it comes before the failure
    // test. The GeoTIFF is closed next, because it is deleted below.
    laid.reset();
    source.reset();
    const bool failed = !ok || GdalFailed();
    // The message is copied before the delete, which could put an error of its own in its place.
    const std::string why = QuietGdal::Last();
    GDALDeleteDataset(GDALGetDriverByName("GTiff"), warpedPath.c_str());
    if (failed) return Verdict::Data("cannot lay out the COG" + why);
    return {};
}

// Writes the cells into the staged file: a GeoTIFF laid out as a COG
// afterwards, or the driver's file directly.
Verdict WriteCells(const WarpRequest& request, const std::string& driver, const Plan& plan,
                   OpenedSources& sources, const std::string& staged, GDALProgressFunc progress,
                   void* user, std::vector<std::string>& warnings) {
    const bool cog = IsCog(driver);
    WarpRequest direct = request;
    // The GTiff driver would not know COG's options, so the first step goes without them and
    // LayOutCog passes them on from the untouched request.
    if (cog) direct.creationOptions.clear();  // they are COG's, for the layout
    const std::string warpedPath = cog ? staged + ".warped.tif" : staged;
    // A COG's warp covers 0 to 0.9 and leaves the rest to the layout; any other driver's covers
    // the whole range.
    void* scaled = progress ? GDALCreateScaledProgress(0, cog ? 0.9 : 1, progress, user) : nullptr;
    CPLErrorReset();
    DatasetPtr warped =
        Warp(warpedPath, WarpArguments(direct, plan.likeGrid, cog ? "GTiff" : driver), sources,
             scaled ? GDALScaledProgress : nullptr, scaled);
    GDALDestroyScaledProgress(scaled);
    // Must happen while the dataset is still open for writing. The first source stands for all of
    // them, as it did for the plan.
    if (warped) CarryClasses(sources.handles.front(), warped.get(), request.kernel, &warnings);
    const bool made = warped != nullptr;
    warped.reset();  // the last blocks and the header are written here
    // Tested only after the close, because a full disk may show up no earlier than the final
    // flush. A non-null dataset alone does not prove that the file is complete.
    if (!made || GdalFailed()) return Verdict::Data("GDAL's warper failed" + QuietGdal::Last());
    return cog ? LayOutCog(request, warpedPath, staged, progress, user) : Verdict{};
}

// The staged file must read back as the plan: grid, system, bands, types,
// no-data values and colour tables. Not the cells: GDAL's sum kernel gives
// some cells through a warped VRT other than those it writes into a file
// (the file's are gdalwarp's).
Verdict Verify(const std::string& staged, const Plan& plan) {
    DatasetPtr written(GDALOpen(staged.c_str(), GA_ReadOnly));
    if (!written)
        return Verdict::Data("GDAL cannot open the warped file again" + QuietGdal::Last());
    cli::CopyCheck check;
    check.cells = false;
    const std::string difference = cli::CopyDifference(plan.grid.get(), written.get(), check);
    if (difference.empty()) return {};
    return Verdict::Data("the warped file does not read back as planned: " + difference);
}

// Puts the staged set in place as convert does: never over a file of a
// source, nor another dataset's companion without --overwrite.
Verdict Commit(cli::StagedOutput& staged, const WarpRequest& request, const std::string& output,
               const OpenedSources& sources, std::vector<std::string>& warnings) {
    // OutputProblem compared the output's own name only. The staged set may hold side files as
    // well, and their names are known only now that they are written.
    const std::vector<std::string> clashes = staged.Clashes(sources.files);
    if (!clashes.empty())
        return Verdict::Usage("writing " + output + " would replace " + clashes.front() +
                              ", a file of a source; nothing was written");
    const std::string destination = staged.Destination();
    if (!request.overwrite) {
        const std::vector<std::string> foreign =
            cli::ForeignCompanions(staged.StagedPath(), destination);
        if (!foreign.empty())
            return Verdict::Data("writing " + output + " would replace " + foreign.front() +
                                 ", which belongs to another dataset (" + output +
                                 " does not exist); nothing was written (--overwrite replaces "
                                 "it)");
    }
    // Listed before the commit but removed after it, so a commit that fails leaves the old files
    // where they were.
    const std::vector<std::string> stale = cli::StaleSideFiles(staged.StagedPath(), destination);
    std::error_code state;
    // The status of the link itself is asked for, so a dangling symbolic link counts as an
    // existing output.
    const bool replacing = fs::exists(fs::symlink_status(destination, state));
    if (!stale.empty() && !replacing && !request.overwrite)
        return Verdict::Data(output + " would take " + stale.front() +
                             ", which belongs to another dataset (" + output +
                             " does not exist), as its own; nothing was written (--overwrite "
                             "removes it)");
    std::string error;
    if (!staged.Commit(sources.files, error))
        return Verdict::Data("cannot write " + output + ": " + error);
    // Removing a file that is already gone returns false without an error, so only a real failure
    // is reported. By now the output is in place, which is why this is a warning and not a
    // verdict.
    for (const std::string& file : stale)
        if (!fs::remove(file, state) && state)
            warnings.push_back("cannot remove " + file + ", left from before: " + state.message());
    return {};
}

// Takes the request by value because steps below rewrite it, and the caller's copy must stay as
// given. Cheap refusals come first: the driver is checked before any source is opened, and nothing
// is staged until the planned grid has passed its checks.
Verdict RunSteps(WarpRequest request, const std::vector<std::string>& paths,
                 const std::string& output, GDALProgressFunc progress, void* user,
                 const QuietGdal& quiet, std::vector<std::string>& warnings) {
    if (paths.empty() || output.empty()) return Verdict::Usage("give SRC... OUT");
    const std::string driver = DriverFor(output, request);
    if (Verdict v = DriverProblem(driver, request)) return v;
    OpenedSources sources;
    if (Verdict v = OpenSources(paths, request, sources)) return v;
    if (Verdict v = OutputProblem(output, sources)) return v;
    // Comes before the other steps that read the extent: from here on -te is in the target system
    // and -te_srs is empty.
    if (Verdict v = PutExtentInTargetSystem(request, sources)) return v;
    PlanAcrossAntimeridian(request, sources);
    if (Verdict v = CheckCutline(request)) return v;
    if (Verdict v = ChooseMosaicResolution(request, sources)) return v;
    if (Verdict v = CheckResolution(request, sources)) return v;
    KeepMask(request, sources.handles.front(), warnings);
    // Declared after the sources, so it is destroyed before them: its warped VRT reads from those
    // datasets.
    Plan plan;
    if (Verdict v = MakePlan(request, sources, plan)) return v;
    if (Verdict v = CheckOverlap(plan.grid.get(), sources)) return v;
    if (Verdict v = CheckOutputSize(plan.grid.get(), request, FolderOf(output))) return v;
    cli::StagedOutput staged;
    std::string error;
    if (!staged.Begin(output, error)) return Verdict::Data("cannot write " + output + ": " + error);
    if (Verdict v = WriteCells(request, driver, plan, sources, staged.StagedPath(), progress, user,
                               warnings))
        return Verdict::Data("cannot write " + output + ": " + v.reason);
    if (Verdict v = Verify(staged.StagedPath(), plan))
        return Verdict::Data("cannot write " + output + ": " + v.reason);
    // Whatever GDAL read or wrote after such a message may lack a part.
    if (quiet.RanOutOfMemory())
        return Verdict::Data("cannot write " + output + quiet.MemoryMessage());
    // Reached only when the file matched the plan and GDAL never ran out of memory. Up to here the
    // destination has not been replaced.
    return Commit(staged, request, output, sources, warnings);
}

}  // namespace

WarpOutcome RunWarp(const WarpRequest& request, const std::vector<std::string>& sources,
                    const std::string& output, GDALProgressFunc progress, void* user) {
    // Lives as long as the whole run, so that an out-of-memory message from any step is still
    // known when RunSteps asks before the commit.
    QuietGdal quiet;
    std::vector<std::string> warnings;
    const Verdict verdict = RunSteps(request, sources, output, progress, user, quiet, warnings);
    WarpOutcome outcome;
    outcome.status = verdict.status;
    outcome.failure = verdict.reason;
    // Warnings describe a file that was written, so they are dropped when the warp failed.
    if (!verdict) outcome.warnings = std::move(warnings);
    return outcome;
}

}  // namespace tessella::warp
