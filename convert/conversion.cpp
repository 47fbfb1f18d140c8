#include "convert/conversion.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "convert/bins_nodata.h"
#include "convert/grid_geometry.h"
#include "convert/step_progress.h"
#include "tessella.h"

namespace tessella::cli {

namespace {

constexpr int kRawRowsKind = 1;
constexpr int kAsciiGridKind = 2;
constexpr int kGeoTiffKind = 0;
// Cells without a class in every streamed form of a classified layer.
constexpr int32_t kMissingCode = static_cast<int32_t>(TESSELLA_MISSING_VALUE);
constexpr uint8_t kNoClass = 255;
// Below this many cells a whole-layer step is over before a progress line
// would say anything.
constexpr long long kLargeRaster = 1LL << 22;

struct HandleCloser {
    void operator()(LayerHandle* handle) const { LayerDispose(handle); }
};
using Handle = std::unique_ptr<LayerHandle, HandleCloser>;

bool EndsWithNoCase(const std::string& text, const char* ending) {
    const std::size_t n = std::char_traits<char>::length(ending);
    if (text.size() <= n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

// What a conversion reads from the input layer, once.
struct LayerFacts {
    int32_t width = 0;
    int32_t height = 0;
    double transform[6] = {0, 1, 0, 0, 0, 1};
    std::string projection;
    float noData = 0;
};

LayerFacts ReadFacts(LayerHandle* handle) {
    LayerFacts facts;
    GetLayerSize(handle, &facts.width, &facts.height);
    GetLayerAffineTransform(handle, facts.transform);
    std::vector<char> text(static_cast<std::size_t>(GetLayerProjectionLength(handle)));
    GetLayerProjection(handle, text.data());
    facts.projection = text.data();
    facts.noData = LayerGetNoData(handle);
    return facts;
}

// Shortest plain decimal that reads back to the same value, in the "C"
// convention whatever the locale.
template <typename Real>
std::string RoundTripText(Real value) {
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

bool WriteFloatGridHeader(const std::string& path, const LayerFacts& facts, float noData) {
    const double* t = facts.transform;
    const std::string text = "ncols         " + std::to_string(facts.width) + "\nnrows         " +
                             std::to_string(facts.height) + "\nxllcorner     " +
                             RoundTripText(t[0]) + "\nyllcorner     " +
                             RoundTripText(t[3] + facts.height * t[5]) + "\ncellsize      " +
                             RoundTripText(t[1]) + "\nNODATA_value  " + RoundTripText(noData) +
                             "\nbyteorder     LSBFIRST\n";
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return (std::fclose(file) == 0) && written;
}

// ASCII and float grids carry no coordinate system of their own: it goes in
// a .prj beside them, in the ESRI form their readers (GDAL's included) take.
// A layer without a projection gets none.
bool WriteProjectionFile(const std::string& dataPath, const LayerFacts& facts) {
    if (facts.projection.empty()) return true;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    char* esri = nullptr;
    const char* const options[] = {"FORMAT=WKT1_ESRI", nullptr};
    bool ok = srs && OSRSetFromUserInput(srs, facts.projection.c_str()) == OGRERR_NONE &&
              OSRExportToWktEx(srs, &esri, options) == OGRERR_NONE && esri;
    if (ok) {
        const std::string path = dataPath.substr(0, dataPath.size() - 4) + ".prj";
        std::FILE* file = std::fopen(path.c_str(), "w");
        const std::size_t length = std::strlen(esri);
        ok = file && std::fwrite(esri, 1, length, file) == length;
        if (file) ok = (std::fclose(file) == 0) && ok;
    }
    CPLFree(esri);
    if (srs) OSRDestroySpatialReference(srs);
    return ok;
}

// The streamed forms of a classified layer carry its bins as whole numbers.
void BinRow(LayerHandle* handle, int32_t row, std::vector<uint8_t>& bytes,
            std::vector<int32_t>& codes, bool mapNoClass) {
    LayerGetByteRow(handle, row, bytes.data());
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = (mapNoClass && bytes[i] == kNoClass) ? kMissingCode : bytes[i];
}

bool StreamRows(LayerHandle* handle, const LayerFacts& facts, const EngineConversion& request,
                int kind, StepProgress& progress) {
    const char* projection = facts.projection.c_str();
    const bool classified = request.classified;
    const bool started =
        classified && kind != kRawRowsKind
            ? LayerStartClassifiedSave(kind, request.output.c_str(), projection, facts.transform,
                                       facts.width, facts.height, kMissingCode)
            : LayerStartFloatSave(kind, request.output.c_str(), projection, facts.transform,
                                  facts.width, facts.height,
                                  classified ? static_cast<float>(kMissingCode) : facts.noData);
    if (!started) return false;
    const auto width = static_cast<std::size_t>(facts.width);
    std::vector<float> values(width);
    std::vector<uint8_t> bytes(width + 4);
    std::vector<int32_t> codes(width);
    for (int32_t r = 0; r < facts.height; ++r) {
        if (!classified) {
            LayerGetFloatRow(handle, r, values.data());
            LayerSaveAddFloatRow(r, facts.width, values.data());
        } else if (kind == kRawRowsKind) {
            BinRow(handle, r, bytes, codes, true);
            for (std::size_t i = 0; i < width; ++i)
                values[i] = static_cast<float>(codes[i]);
            LayerSaveAddFloatRow(r, facts.width, values.data());
        } else {
            // The ASCII grid writes 255 as the missing marker by itself.
            BinRow(handle, r, bytes, codes, kind != kAsciiGridKind);
            LayerSaveAddIntRow(r, facts.width, codes.data());
        }
        progress.Update(r + 1, facts.height);
    }
    // A broken save says so at its completion, and only through the note.
    LayerSaveComplete();
    return *GetLastFailure() == '\0';
}

// What a written file must show when it is confirmed from its header.
struct WrittenHeader {
    GDALDataType type = GDT_Float32;
    bool transform = true;      // the geotransform written, term for term
    bool rawCellBytes = false;  // a data file of exactly 4 bytes per cell
};

// A GeoTIFF or float grid is confirmed without reading a cell again: GDAL
// reported no failure while the file was written and closed (checked by the
// caller), and a header-only reopen through GDAL finds the size, cell type
// and geotransform written.
bool HeaderConfirms(const std::string& path, const LayerFacts& facts, const WrittenHeader& want) {
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!dataset) return false;
    bool ok = GDALGetRasterXSize(dataset) == facts.width &&
              GDALGetRasterYSize(dataset) == facts.height && GDALGetRasterCount(dataset) >= 1 &&
              GDALGetRasterDataType(GDALGetRasterBand(dataset, 1)) == want.type;
    if (ok && want.transform) {
        // Without a stored transform GDAL gives the default one, as the engine does.
        double written[6] = {0, 1, 0, 0, 0, 1};
        GDALGetGeoTransform(dataset, written);
        for (int i = 0; i < 6; ++i)
            ok = ok && written[i] == facts.transform[i];
    }
    GDALClose(dataset);
    if (ok && want.rawCellBytes) {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path, error);
        ok = !error && bytes == static_cast<std::uintmax_t>(facts.width) *
                                    static_cast<std::uintmax_t>(facts.height) * 4u;
    }
    return ok;
}

// Whether GDAL recorded a failure since its error state was last cleared.
bool GdalFailed() {
    const CPLErr last = CPLGetLastErrorType();
    return last == CE_Failure || last == CE_Fatal;
}

// The formats GDAL cannot read back (.rlg) or whose header proves nothing
// about the cells (.asc) are opened again by the engine: a conversion only
// counts when the engine reads it back whole.
bool ReadsBack(const std::string& path, const LayerFacts& facts) {
    Handle again(OpenDataLayer(path.c_str()));
    if (!again) return false;
    int32_t width = 0, height = 0;
    GetLayerSize(again.get(), &width, &height);
    return width == facts.width && height == facts.height;
}

// ASCII grids hold north-up cells (dx and dy where they are not square),
// float grids north-up square ones: anything else would move the grid.
std::string GridGeometryProblem(OutputFormat format, const double* t, const char* outputName) {
    if (format != OutputFormat::kAsciiGrid && format != OutputFormat::kFloatGrid) return "";
    const std::string kind = format == OutputFormat::kAsciiGrid ? "an ASCII grid" : "a float grid";
    // A layer without georeferencing has the transform 0, 1, 0, 0, 0, 1: its
    // cells have no place to lose.
    const bool placeless =
        t[0] == 0 && t[1] == 1 && t[2] == 0 && t[3] == 0 && t[4] == 0 && t[5] == 1;
    if (placeless) return "";
    if (!NorthUp(t))
        return std::string(outputName) + ": " + kind +
               " holds only north-up cells; the layer's are rotated or flipped "
               "(write a .tif instead)";
    if (format == OutputFormat::kFloatGrid && !CellsAreSquare(t))
        return std::string(outputName) +
               ": a float grid holds only square cells; the layer's are " + ExactText(t[1]) +
               " x " + ExactText(-t[5]) + " (write a .tif or .asc instead)";
    return "";
}

}  // namespace

OutputFormat FormatOfPath(const std::string& path) {
    if (EndsWithNoCase(path, ".rlg")) return OutputFormat::kLayerFile;
    if (EndsWithNoCase(path, ".tif") || EndsWithNoCase(path, ".tiff"))
        return OutputFormat::kGeoTiff;
    if (EndsWithNoCase(path, ".asc")) return OutputFormat::kAsciiGrid;
    if (EndsWithNoCase(path, ".flt")) return OutputFormat::kFloatGrid;
    return OutputFormat::kUnknown;
}

std::string FloatGridHeaderPathOf(const std::string& dataPath) {
    return dataPath.substr(0, dataPath.size() - 4) + ".hdr";
}

bool UsesGdalCopy(const ConvertRequest& request, bool inputReadByGdal) {
    if (request.bins || request.stream || request.classified || !inputReadByGdal) return false;
    return !request.copy.outputFormat.empty() ||
           FormatOfPath(request.output) == OutputFormat::kGeoTiff;
}

std::string ProblemOfRequest(const ConvertRequest& request) {
    const OutputFormat format = FormatOfPath(request.output);
    const CopyOptions& copy = request.copy;
    if (format == OutputFormat::kUnknown && copy.outputFormat.empty())
        return "OUT must end in .rlg, .tif, .asc or .flt (or give -of DRIVER)";
    if (copy.AnyGiven() && (request.bins || request.stream || request.classified))
        return "-b (more than one), -ot, -co, -of, -srcwin, -projwin and --unscale are for "
               "GDAL's copy, not for --bins, --stream or --classified";
    if (copy.AnyGiven() && format != OutputFormat::kGeoTiff && copy.outputFormat.empty())
        return "-b (more than one), -ot, -co, -srcwin, -projwin and --unscale are for outputs "
               "GDAL writes (.tif, or -of DRIVER)";
    if (copy.projectedWindow.size() != 0 && copy.projectedWindow.size() != 4)
        return "-projwin takes four numbers: ULX ULY LRX LRY";
    if (copy.sourceWindow.size() != 0 && copy.sourceWindow.size() != 4)
        return "-srcwin takes four numbers: XOFF YOFF XSIZE YSIZE";
    if (!copy.sourceWindow.empty() && !copy.projectedWindow.empty())
        return "-srcwin and -projwin cannot both be given";
    if (request.bins && (format != OutputFormat::kGeoTiff || request.stream))
        return "--bins is for a GeoTIFF saved whole (.tif without --stream)";
    if (request.stream && format == OutputFormat::kLayerFile)
        return "--stream does not apply to .rlg";
    if (request.classified && format == OutputFormat::kLayerFile)
        return "a classified layer has no values for the .rlg format";
    return "";
}

namespace {

// "cannot write OUT: reason", the failure of every writing stage.
bool WriteFailure(ConvertResult& result, const EngineConversion& job, const std::string& reason) {
    return result.Fail(ConvertStatus::kDataFailure,
                       "cannot write " + job.outputName + (reason.empty() ? "" : ": ") + reason);
}

Handle OpenEngineLayer(const EngineConversion& job, ConvertResult& result) {
    const char* input = job.input.c_str();
    // Band 1 is what the plain openings read; another band is opened as
    // the engine opens band 1, from the same file.
    Handle handle(job.band > 1
                      ? (job.classified ? OpenClassifiedLayerBand(input, job.band)
                                        : OpenDataLayerBand(input, job.band))
                      : (job.classified ? OpenClassifiedLayer(input) : OpenDataLayer(input)));
    if (!handle) {
        const std::string reason = GetLastFailure();
        result.Fail(ConvertStatus::kDataFailure, "cannot open " + job.inputName + " as a " +
                                                     (job.classified ? "classified" : "raster") +
                                                     " layer" + (reason.empty() ? "" : ": ") +
                                                     reason);
    }
    return handle;
}

// How a written file is confirmed: from its header (set), else by the
// engine reading it back whole.
using Confirmation = std::optional<WrittenHeader>;

bool WriteLayerFile(LayerHandle* handle, const EngineConversion& job) {
    // The save has no result; a file it did not replace keeps its time.
    std::error_code missing;
    const auto before = std::filesystem::last_write_time(job.output, missing);
    LayerSaveFast(handle, job.output.c_str());
    std::error_code error;
    const auto after = std::filesystem::last_write_time(job.output, error);
    return !error && (missing || after != before);
}

bool WriteGeoTiff(LayerHandle* handle, const LayerFacts& facts, const EngineConversion& job,
                  StepProgress& progress, Confirmation& confirm, ConvertResult& result) {
    // A layer GDAL does not read (the engine's own file) goes out with its
    // own no-data value, through the streaming writer: the whole save marks
    // missing cells with -128, which its cells do not hold.
    if (job.stream || (!job.bins && !job.classified)) {
        confirm = WrittenHeader{job.classified ? GDT_Int16 : GDT_Float32};
        return StreamRows(handle, facts, job, kGeoTiffKind, progress);
    }
    if (job.bins && !job.classified) {
        if (!LayerIsCategorical(handle))
            return result.Fail(ConvertStatus::kUsageError,
                               "--bins needs whole-number values (or --classified)");
        LayerMarkClassifiedData(handle);
    }
    confirm = WrittenHeader{job.bins ? GDT_Byte : GDT_Float32};
    if (SaveLayer(handle, job.output.c_str(), job.bins ? 0 : 1) == 0) return false;
    std::string error;
    if (job.bins && !MarkMissingBins(job.output, handle, job.classified, error))
        return WriteFailure(result, job, error);
    return true;
}

bool WriteAsciiGrid(LayerHandle* handle, const LayerFacts& facts, const EngineConversion& job,
                    StepProgress& progress, ConvertResult& result) {
    if (!StreamRows(handle, facts, job, kAsciiGridKind, progress) ||
        !WriteProjectionFile(job.output, facts))
        return false;
    std::string error;
    if (!ExactAsciiHeader(job.output, facts.transform, facts.height, error))
        return WriteFailure(result, job, error);
    return true;
}

bool WriteFloatGrid(LayerHandle* handle, const LayerFacts& facts, const EngineConversion& job,
                    StepProgress& progress, Confirmation& confirm) {
    // The header keeps only what a float grid can say of the transform.
    confirm = WrittenHeader{GDT_Float32, false, true};
    const float noData = job.classified ? static_cast<float>(kMissingCode) : facts.noData;
    return StreamRows(handle, facts, job, kRawRowsKind, progress) &&
           WriteFloatGridHeader(FloatGridHeaderPathOf(job.output), facts, noData) &&
           WriteProjectionFile(job.output, facts);
}

// false with no message recorded: the write failed for a reason the
// engine's failure note (or GDAL) gives.
bool WriteOutput(LayerHandle* handle, const LayerFacts& facts, const EngineConversion& job,
                 StepProgress& progress, Confirmation& confirm, ConvertResult& result) {
    switch (FormatOfPath(job.output)) {
        case OutputFormat::kLayerFile:
            return WriteLayerFile(handle, job);
        case OutputFormat::kGeoTiff:
            return WriteGeoTiff(handle, facts, job, progress, confirm, result);
        case OutputFormat::kAsciiGrid:
            return WriteAsciiGrid(handle, facts, job, progress, result);
        case OutputFormat::kFloatGrid:
            return WriteFloatGrid(handle, facts, job, progress, confirm);
        case OutputFormat::kUnknown:
            break;
    }
    return false;
}

}  // namespace

bool ConvertThroughEngine(const EngineConversion& job, ConvertResult& result) {
    const OutputFormat format = FormatOfPath(job.output);
    // One line for the reading and the writing. The engine reads the whole
    // raster in one call, and saves a whole layer in one: a large one shows
    // the line even when only the streamed rows can move it step by step.
    const bool streamed = format == OutputFormat::kAsciiGrid ||
                          format == OutputFormat::kFloatGrid ||
                          (format == OutputFormat::kGeoTiff && job.stream);
    StepProgress progress(job.progress, job.progressData, streamed || job.cells >= kLargeRaster);
    progress.Span(0.0, 0.25);
    const Handle handle = OpenEngineLayer(job, result);
    if (!handle) return false;
    progress.Update(1.0);
    progress.Span(0.25, 1.0);
    const LayerFacts facts = ReadFacts(handle.get());
    if (const std::string problem =
            GridGeometryProblem(format, facts.transform, job.outputName.c_str());
        !problem.empty())
        return result.Fail(ConvertStatus::kUsageError, problem);
    Confirmation confirm;
    CPLErrorReset();
    bool ok = WriteOutput(handle.get(), facts, job, progress, confirm, result);
    if (result.Failed()) return false;
    // The streaming calls say why they failed only through the failure note,
    // which a reopening replaces: it is taken first.
    std::string reason = GetLastFailure();
    if (ok && confirm)
        ok = !GdalFailed() && HeaderConfirms(job.output, facts, *confirm);
    else if (ok)
        ok = ReadsBack(job.output, facts);
    if (ok) return true;
    if (reason.empty()) reason = GetLastFailure();
    return WriteFailure(result, job, reason);
}

}  // namespace tessella::cli
