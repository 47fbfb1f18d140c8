// The whole of a conversion: the request checked, the source opened once
// and its band prepared, the output checked against the input's files, the
// conversion written into a staged folder and moved into place only when
// complete. Each stage records its failure in the result and the pipeline
// stops at the first.
#include "convert/convert.h"

#include <filesystem>
#include <new>
#include <optional>

#include "convert/band_annotations.h"
#include "convert/band_source.h"
#include "convert/conversion.h"
#include "convert/float32_changes.h"
#include "convert/foreign_companions.h"
#include "convert/staged_output.h"
#include "maps/gdal_scope.h"

namespace tessella::cli {

namespace {

namespace fs = std::filesystem;

// The input as every stage reads it: GDAL's one opening of the file (none
// for the engine's own files) and the band prepared for the engine.
struct OpenedSource {
    maps::DatasetPtr dataset;
    BandSource band;
    std::vector<std::string> files;  // the input's, never replaced

    bool ReadByGdal() const { return band.Facts().readByGdal; }
    GDALRasterBandH Band() const {
        return dataset ? GDALGetRasterBand(dataset.get(), band.Band()) : nullptr;
    }
};

// --band N and a single -b N choose the same band.
int ChosenBand(ConvertRequest& request) {
    std::vector<int>& bands = request.copy.bands;
    if (request.band != 0 && bands.empty()) bands.push_back(request.band);
    return bands.size() == 1 ? bands.front() : 0;
}

bool OpenSource(ConvertRequest& request, OpenedSource& source, ConvertResult& result) {
    std::string reason;
    if (const int status =
            source.band.Prepare(request.input, ChosenBand(request), reason, &source.dataset))
        return result.Fail(static_cast<ConvertStatus>(status), reason);
    // Every raster but the engine's own files reaches the engine through
    // GDAL: an existing one GDAL does not open now (an opening cut short by
    // a failed allocation) is not handed to the engine's other path, which
    // would write it in another data type.
    std::error_code absent;
    if (!source.ReadByGdal() && !ReadByEngineItself(request.input) &&
        fs::exists(request.input, absent))
        return result.Fail(ConvertStatus::kDataFailure,
                           "cannot open " + request.input + ": GDAL does not read it as a raster");
    source.files = source.band.Facts().files;
    source.files.push_back(request.input);
    return true;
}

// What only GDAL's copy takes, asked of a conversion the engine writes.
std::string ProblemOfEngineConversion(const ConvertRequest& request, const OpenedSource& source) {
    if (!request.copy.AnyGiven()) return "";
    return source.ReadByGdal()
               ? "-b (more than one), -ot, -co, -of, -srcwin, -projwin and --unscale are for "
                 "GDAL's copy (a .tif or -of DRIVER without --bins, --stream or --classified)"
               : request.input +
                     " is the engine's own layer file, which GDAL does not read: "
                     "-b (more than one), -ot, -co, -of, -srcwin, -projwin and "
                     "--unscale need a raster GDAL reads";
}

// GDAL's copy or the engine's conversion; false once a usage error is
// recorded.
bool ChooseWay(ConvertRequest& request, const OpenedSource& source, bool& gdalCopy,
               ConvertResult& result) {
    gdalCopy = UsesGdalCopy(request, source.ReadByGdal());
    // GDAL's copy takes every band unless told otherwise; the engine one.
    if (const std::string warning = source.band.BandWarning(); !gdalCopy && !warning.empty())
        result.Warn(warning);
    if (!gdalCopy && request.copy.bands.size() == 1) request.copy.bands.clear();
    const std::string problem =
        gdalCopy ? ProblemOfCopy(source.dataset.get(), request.input, request.output, request.copy)
                 : ProblemOfEngineConversion(request, source);
    if (!problem.empty()) return result.Fail(ConvertStatus::kUsageError, problem);
    for (const std::string& file : source.files)
        if (SameFile(request.output, file))
            return result.Fail(ConvertStatus::kUsageError,
                               request.output + " is a file of the input " + request.input +
                                   "; a conversion never replaces its input");
    return true;
}

bool BeginStaging(const ConvertRequest& request, StagedOutput& staged, ConvertResult& result) {
    std::error_code ignored;
    if (fs::is_directory(request.output, ignored))
        return result.Fail(ConvertStatus::kDataFailure,
                           "cannot write " + request.output + ": it is a folder");
    std::string error;
    if (!staged.Begin(request.output, error))
        return result.Fail(ConvertStatus::kDataFailure,
                           "cannot write " + request.output + ": " + error);
    return true;
}

bool WriteCopy(const ConvertRequest& request, const OpenedSource& source,
               const StagedOutput& staged, ConvertResult& result) {
    CopyJob job;
    job.source = source.dataset.get();
    job.input = request.input;
    job.output = staged.StagedPath();
    job.outputName = request.output;
    job.progress = request.progress;
    job.progressData = request.progressData;
    return CopyThroughGdal(job, request.copy, result);
}

// The engine holds float32 cells: what they cannot hold is said.
void WarnOfFloat32Changes(const ConvertRequest& request, const OpenedSource& source,
                          ConvertResult& result) {
    if (!source.ReadByGdal() || request.classified) return;
    const Float32Changes changes = MeasureFloat32Changes(source.Band());
    if (changes.cells > 0)
        result.Warn(request.input + " is " + source.band.Facts().dataType + ": " +
                    Float32ChangesText(changes) + "; " + request.output +
                    " keeps the float32 values (a .tif keeps the file's own)");
}

// Scale, offset, unit and description go with the raw values wherever GDAL
// can keep them beside the file; the engine's own layer file cannot.
bool KeepBandAnnotations(const ConvertRequest& request, const OpenedSource& source,
                         const std::string& written, ConvertResult& result) {
    if (!source.ReadByGdal() || request.classified || request.bins) return true;
    if (FormatOfPath(request.output) == OutputFormat::kLayerFile) {
        if (HasBandAnnotations(source.Band()))
            result.Warn(request.output +
                        " keeps the raw values without the band's scale, offset, unit and "
                        "description (a .tif keeps them)");
        return true;
    }
    std::string error;
    if (CarryBandAnnotations(source.Band(), written, error)) return true;
    return result.Fail(ConvertStatus::kDataFailure,
                       "cannot write " + request.output + ": " + error);
}

bool WriteThroughEngine(const ConvertRequest& request, const OpenedSource& source,
                        const StagedOutput& staged, ConvertResult& result) {
    WarnOfFloat32Changes(request, source, result);
    EngineConversion job;
    job.input = source.band.Path();
    job.band = source.band.Band();
    job.output = staged.StagedPath();
    job.inputName = request.input;
    job.outputName = request.output;
    job.classified = request.classified;
    job.bins = request.bins;
    job.stream = request.stream;
    job.cells = static_cast<long long>(source.band.Facts().width) * source.band.Facts().height;
    job.progress = request.progress;
    job.progressData = request.progressData;
    return ConvertThroughEngine(job, result) &&
           KeepBandAnnotations(request, source, job.output, result);
}

// A companion the writer adds (a .prj, a .hdr) may share its name with one
// of the input's, or with another dataset's; an earlier OUT's side files
// would describe the new OUT wrongly.
bool CheckCompanions(const ConvertRequest& request, const OpenedSource& source,
                     const StagedOutput& staged, std::vector<std::string>& stale,
                     ConvertResult& result) {
    const std::string& output = request.output;
    if (const std::vector<std::string> clashes = staged.Clashes(source.files); !clashes.empty())
        return result.Fail(ConvertStatus::kUsageError,
                           "writing " + output + " would replace " + clashes.front() +
                               ", a file of the input; nothing was written");
    const std::vector<std::string> foreign =
        request.overwrite ? std::vector<std::string>()
                          : ForeignCompanions(staged.StagedPath(), staged.Destination());
    if (!foreign.empty())
        return result.Fail(ConvertStatus::kDataFailure,
                           "writing " + output + " would replace " + foreign.front() +
                               ", which belongs to another dataset (" + output +
                               " does not exist); nothing was written (--overwrite replaces it)");
    const std::string destination = staged.Destination();
    stale = StaleSideFiles(staged.StagedPath(), destination);
    std::error_code state;
    const bool replacing = fs::exists(fs::symlink_status(destination, state));
    if (!stale.empty() && !replacing && !request.overwrite)
        return result.Fail(ConvertStatus::kDataFailure,
                           output + " would take " + stale.front() +
                               ", which belongs to another dataset (" + output +
                               " does not exist), as its own; nothing was written (--overwrite "
                               "removes it)");
    return true;
}

// Once the set is in place the conversion has succeeded: nothing after the
// commit may fail it, not even an allocation (a warning that cannot be
// recorded is dropped).
void RemoveStale(const std::vector<std::string>& stale, ConvertResult& result) noexcept {
    for (const std::string& file : stale) {
        std::error_code state;
        if (fs::remove(file, state) || !state) continue;
        try {
            result.Warn("cannot remove " + file + ", left from before: " + state.message());
        } catch (...) {
        }
    }
}

bool CommitOutput(const ConvertRequest& request, const OpenedSource& source, StagedOutput& staged,
                  ConvertResult& result) {
    std::vector<std::string> stale;
    if (!CheckCompanions(request, source, staged, stale, result)) return false;
    std::vector<std::string> written = staged.DestinationsOfStaged();
    std::string error;
    if (!staged.Commit(source.files, error))
        return result.Fail(ConvertStatus::kDataFailure,
                           "cannot write " + request.output + ": " + error);
    result.written = std::move(written);
    // The earlier OUT's side files would describe the new OUT wrongly.
    RemoveStale(stale, result);
    return true;
}

// GDAL's messages and the engine's name the staged files: the user's names
// stand in for them. Short of memory, a message stays as it was.
void NameStagedFilesInMessages(const StagedOutput& staged, const std::string& output,
                               ConvertResult& result) noexcept {
    try {
        for (ConvertMessage& message : result.messages)
            message.text = NameStagedFiles(message.text, staged, output);
    } catch (...) {
    }
}

bool RunStages(ConvertRequest& request, ConvertResult& result, StagedOutput& staged) {
    if (const std::string problem = ProblemOfRequest(request); !problem.empty())
        return result.Fail(ConvertStatus::kUsageError, problem);
    OpenedSource source;
    bool gdalCopy = false;
    if (!OpenSource(request, source, result) || !ChooseWay(request, source, gdalCopy, result) ||
        !BeginStaging(request, staged, result))
        return false;
    const bool written = gdalCopy ? WriteCopy(request, source, staged, result)
                                  : WriteThroughEngine(request, source, staged, result);
    return written && CommitOutput(request, source, staged, result);
}

}  // namespace

bool ConvertResult::Fail(ConvertStatus why, std::string text) {
    if (!Failed()) status = why;
    messages.push_back({false, std::move(text)});
    return false;
}

void ConvertResult::Warn(std::string text) {
    messages.push_back({true, std::move(text)});
}

ConvertResult Convert(const ConvertRequest& given) {
    ConvertResult result;
    ConvertRequest request = given;
    StagedOutput staged;
    RunStages(request, result, staged);
    if (staged.Begun()) NameStagedFilesInMessages(staged, request.output, result);
    return result;
}

}  // namespace tessella::cli
