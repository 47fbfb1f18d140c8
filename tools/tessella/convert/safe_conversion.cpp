/*
 * Runs a conversion as a chain of checks around a staged write. The band and the input's facts are
 * settled first, then either GDAL's copy or the engine is chosen, and that choice decides which
 * options are acceptable. The writer fills a staged path, the staged names are compared with the
 * input's files and with other datasets' files, and only then does Commit move them into place.
 * Returning before Commit leaves the destination as it was. Exit code 2 marks a request refused as
 * wrong, 1 a failure or a refusal to touch another dataset.
 */
#include "convert/safe_conversion.h"

#include <cstdio>
#include <filesystem>

#include "common/float32_changes.h"
#include "common/layer_open.h"
#include "common/progress.h"
#include "convert/band_annotations.h"
#include "convert/foreign_companions.h"
#include "convert/staged_output.h"

namespace tessella::cli {

namespace {

// --band N and a single -b N choose the same band.
int ChosenBand(ConversionRequest& request, int band) {
    // This also edits the request: with band 2 and no -b, bands becomes {2}, so GDAL's copy later
    // sees the same choice as the engine. Two bands such as {1, 3} return 0, meaning no single
    // band.
    std::vector<int>& bands = request.copy.bands;
    if (band != 0 && bands.empty()) bands.push_back(band);
    return bands.size() == 1 ? bands.front() : 0;
}

// What only GDAL's copy takes, asked of a conversion the engine writes.
std::string ProblemOfEngineConversion(const ConversionRequest& request, const BandSource& source) {
    // A single band has already been cleared from the list by ConvertSafely, so it does not count
    // here as an option meant for GDAL's copy.
    if (!request.copy.AnyGiven()) return "";
    return source.Facts().readByGdal
               ? "-b (more than one), -ot, -co, -of, -srcwin, -projwin and --unscale are for "
                 "GDAL's copy (a .tif or -of DRIVER without --bins, --stream or --classified)"
               : request.input +
                     " is the engine's own layer file, which GDAL does not read: "
                     "-b (more than one), -ot, -co, -of, -srcwin, -projwin and "
                     "--unscale need a raster GDAL reads";
}

// Returns true when the conversion must stop. The lookup uses Destination(), the name the files
// are committed under, while the message uses the path the user typed; only the first file found
// is named.
bool RefusedForeignCompanions(const StagedOutput& staged, const std::string& output,
                              const char* who) {
    const std::vector<std::string> foreign =
        ForeignCompanions(staged.StagedPath(), staged.Destination());
    if (foreign.empty()) return false;
    std::fprintf(stderr,
                 "%s: writing %s would replace %s, which belongs to another dataset (%s does "
                 "not exist); nothing was written (--overwrite replaces it)\n",
                 who, output.c_str(), foreign.front().c_str(), output.c_str());
    return true;
}

// Scale, offset, unit and description go with the raw values wherever GDAL
// can keep them beside the file; the engine's own layer file cannot.
int KeepBandAnnotations(const ConversionRequest& request, const BandSource& source,
                        const std::string& output, const char* who) {
    // Class codes and bin images are not the band's raw values, so a scale or offset carried along
    // would misdescribe them.
    if (!source.Facts().readByGdal || request.classified || request.bins) return 0;
    const std::string& input = request.inputName;
    if (FormatOfPath(output) == OutputFormat::kLayerFile) {
        if (HasBandAnnotations(input, source.Band()))
            std::fprintf(stderr,
                         "%s: warning: %s keeps the raw values without the band's scale, "
                         "offset, unit and description (a .tif keeps them)\n",
                         who, output.c_str());
        return 0;
    }
    // Reads from the user's input, since request.input now holds the engine's path, and writes
    // beside request.output, which is the staged file. The annotations are thus committed together
    // with the data.
    std::string error;
    if (CarryBandAnnotations(input, source.Band(), request.output, error)) return 0;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", who, output.c_str(), error.c_str());
    return 1;
}

}  // namespace

// The request is taken by value because its paths, bands and names are rewritten on the way; the
// caller's copy keeps what the user asked for.
int ConvertSafely(ConversionRequest request, int band, const char* who) {
    if (const std::string problem = ProblemOfRequest(request); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
        return 2;
    }
    BandSource source;
    std::string reason;
    // A nonzero status is already an exit code and is returned unchanged, with its explanation in
    // reason.
    if (const int status = source.Prepare(request.input, ChosenBand(request, band), reason)) {
        std::fprintf(stderr, "%s: %s\n", who, reason.c_str());
        return status;
    }
    // Every raster but the engine's own files reaches the engine through
    // GDAL: an existing one GDAL does not open now (an opening cut short by
    // a failed allocation) is not handed to the engine's other path, which
    // would write it in another data type.
    std::error_code absent;
    if (!source.Facts().readByGdal && !ReadByEngineItself(request.input) &&
        std::filesystem::exists(request.input, absent)) {
        std::fprintf(stderr, "%s: cannot open %s: GDAL does not read it as a raster\n", who,
                     request.input.c_str());
        return 1;
    }
    const bool gdalCopy = UsesGdalCopy(request, source.Facts().readByGdal);
    // GDAL's copy takes every band unless told otherwise; the engine one.
    if (const std::string warning = source.BandWarning(); !gdalCopy && !warning.empty())
        std::fprintf(stderr, "%s: warning: %s\n", who, warning.c_str());
    // The engine's path gets its one band from source, so the list is emptied before
    // ProblemOfEngineConversion would take it for an option of GDAL's copy.
    if (!gdalCopy && request.copy.bands.size() == 1) request.copy.bands.clear();
    const std::string problem = gdalCopy
                                    ? ProblemOfCopy(request.input, request.output, request.copy)
                                    : ProblemOfEngineConversion(request, source);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
        return 2;
    }
    // The input's own path is added so that the checks below cover it whether or not Facts() lists
    // it.
    std::vector<std::string> inputFiles = source.Facts().files;
    inputFiles.push_back(request.input);
    // SameFile compares the files themselves rather than the spelling of their paths, so a link or
    // a relative path to the input is caught too. An OUT that does not exist yet matches nothing.
    for (const std::string& file : inputFiles)
        if (SameFile(request.output, file)) {
            std::fprintf(stderr,
                         "%s: %s is a file of the input %s; a conversion never "
                         "replaces its input\n",
                         who, request.output.c_str(), request.input.c_str());
            return 2;
        }

    std::error_code ignored;
    if (std::filesystem::is_directory(request.output, ignored)) {
        std::fprintf(stderr, "%s: cannot write %s: it is a folder\n", who, request.output.c_str());
        return 1;
    }
    StagedOutput staged;
    std::string error;
    if (!staged.Begin(request.output, error)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", who, request.output.c_str(),
                     error.c_str());
        return 1;
    }
    // Keeps the user's path for messages and format checks, as request.output is redirected to the
    // staged file on the engine's path.
    const std::string output = request.output;
    if (gdalCopy) {
        if (const int status = CopyThroughGdal(request.input, staged.StagedPath(), output,
                                               request.copy, request.progress, who))
            return status;
    } else {
        // The engine holds float32 cells: what they cannot hold is said.
        if (source.Facts().readByGdal && !request.classified) {
            // Measured on the user's file, before request.input is replaced by the engine's path.
            const Float32Changes changes = MeasureFloat32Changes(request.input, source.Band());
            if (changes.cells > 0)
                std::fprintf(stderr,
                             "%s: warning: %s is %s: %s; %s keeps the float32 values (a .tif "
                             "keeps the file's own)\n",
                             who, request.input.c_str(), source.Facts().dataType.c_str(),
                             Float32ChangesText(changes).c_str(), output.c_str());
        }
        // The cast comes before the multiplication, so the product is computed in long long:
        // 50,000 x 50,000 cells make 2,500,000,000, more than a 32-bit int holds.
        request.cells = static_cast<long long>(source.Facts().width) * source.Facts().height;
        // The order matters: each name is saved before the path it comes from is overwritten.
        request.inputName = request.input;
        request.input = source.EnginePath();
        request.outputName = output;
        request.output = staged.StagedPath();
        if (const int status = ConvertLayer(request, who)) return status;
        if (const int status = KeepBandAnnotations(request, source, output, who)) return status;
    }

    // A companion the writer adds (a .prj, a .hdr) may share its name with
    // one of the input's, or with another dataset's.
    const std::vector<std::string> clashes = staged.Clashes(inputFiles);
    // This check comes before the one for foreign companions and does not look at overwrite, so
    // --overwrite cannot replace a file of the input.
    if (!clashes.empty()) {
        std::fprintf(stderr,
                     "%s: writing %s would replace %s, a file of the input; nothing was "
                     "written\n",
                     who, output.c_str(), clashes.front().c_str());
        return 2;
    }
    if (!request.overwrite && RefusedForeignCompanions(staged, output, who)) return 1;
    const std::string destination = staged.Destination();
    // Both the stale files and replacing must be determined before Commit: afterwards OUT exists,
    // and replacing would be true even for a new file.
    const std::vector<std::string> stale = StaleSideFiles(staged.StagedPath(), destination);
    std::error_code state;
    const bool replacing =
        std::filesystem::exists(std::filesystem::symlink_status(destination, state));
    // Side files without an OUT belong to some other dataset, hence the refusal. With an earlier
    // OUT they are its own and are removed further down.
    if (!stale.empty() && !replacing && !request.overwrite) {
        std::fprintf(stderr,
                     "%s: %s would take %s, which belongs to another dataset (%s does not "
                     "exist), as its own; nothing was written (--overwrite removes it)\n",
                     who, output.c_str(), stale.front().c_str(), output.c_str());
        return 1;
    }
    // Stale files are still in place at this point, so a failed commit does not cost the earlier
    // OUT its side files.
    if (!staged.Commit(inputFiles, error)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", who, output.c_str(), error.c_str());
        return 1;
    }
    // The earlier OUT's side files would describe the new OUT wrongly.
    for (const std::string& file : stale)
        if (!std::filesystem::remove(file, state) && state)
            std::fprintf(stderr, "%s: warning: cannot remove %s, left from before: %s\n", who,
                         file.c_str(), state.message().c_str());
    // A stale file that cannot be removed only brings a warning; the new OUT is already in place,
    // so the conversion counts as done.
    return 0;
}

}  // namespace tessella::cli
