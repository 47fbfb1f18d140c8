#include "convert/gdal_copy.h"

#include <cpl_string.h>
#include <gdal_utils.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "convert/convert.h"
#include "convert/copy_check.h"
#include "convert/type_changes.h"
#include "maps/gdal_scope.h"

namespace tessella::cli {

namespace {

using maps::DatasetPtr;
using maps::QuietGdal;

bool EndsWithNoCase(const std::string& text, const char* ending) {
    const std::size_t n = std::strlen(ending);
    return text.size() > n && EQUAL(text.c_str() + text.size() - n, ending);
}

std::string Join(const std::vector<int>& values) {
    std::string text;
    for (int v : values) {
        if (!text.empty()) text += ' ';
        text += std::to_string(v);
    }
    return text;
}

std::string BandProblem(GDALDatasetH source, const std::string& input, const CopyOptions& o) {
    const int count = GDALGetRasterCount(source);
    for (int band : o.bands)
        if (band < 1 || band > count)
            return "-b " + std::to_string(band) + " is out of range: " + input + " has " +
                   std::to_string(count) + (count == 1 ? " band" : " bands");
    return "";
}

// The bands the copy takes, 1-based.
std::vector<int> CopiedBands(GDALDatasetH source, const CopyOptions& o) {
    if (!o.bands.empty()) return o.bands;
    std::vector<int> all;
    for (int b = 1; b <= GDALGetRasterCount(source); ++b)
        all.push_back(b);
    return all;
}

bool IsTiffDriver(const std::string& driver) {
    return EQUAL(driver.c_str(), "GTiff") || EQUAL(driver.c_str(), "COG");
}

// A GeoTIFF holds a colour table only for Byte and UInt16 cells; GDAL keeps
// the table of any other type in the .aux.xml beside the file.
bool PaletteGoesBeside(GDALDatasetH source, const std::string& driver, const CopyOptions& o) {
    if (!IsTiffDriver(driver)) return false;
    for (int band : CopiedBands(source, o)) {
        GDALRasterBandH b = GDALGetRasterBand(source, band);
        const GDALDataType type = o.outputType.empty()
                                      ? GDALGetRasterDataType(b)
                                      : GDALGetDataTypeByName(o.outputType.c_str());
        if (GDALGetRasterColorTable(b) && type != GDT_Byte && type != GDT_UInt16) return true;
    }
    return false;
}

std::string TypeProblem(GDALDatasetH source, const std::string& driver, const CopyOptions& o) {
    if (o.outputType.empty()) return "";
    const GDALDataType type = GDALGetDataTypeByName(o.outputType.c_str());
    if (type == GDT_Unknown) return "-ot " + o.outputType + " is not a GDAL data type";
    // A colour table lives only in a Byte or UInt16 GeoTIFF.
    if (IsTiffDriver(driver) && type != GDT_Byte && type != GDT_UInt16)
        for (int band : CopiedBands(source, o))
            if (GDALGetRasterColorTable(GDALGetRasterBand(source, band)))
                return "-ot " + o.outputType + ": band " + std::to_string(band) +
                       " has a colour table, which a GeoTIFF keeps only for Byte and UInt16 cells";
    return "";
}

std::string DriverProblem(const std::string& driverName, GDALDriverH& driver) {
    driver = GDALGetDriverByName(driverName.c_str());
    if (!driver) return "-of " + driverName + " is not a GDAL driver";
    char** metadata = GDALGetMetadata(driver, nullptr);
    if (!CSLFetchBoolean(metadata, GDAL_DCAP_RASTER, FALSE) ||
        (!CSLFetchBoolean(metadata, GDAL_DCAP_CREATECOPY, FALSE) &&
         !CSLFetchBoolean(metadata, GDAL_DCAP_CREATE, FALSE)))
        return "-of " + driverName + ": GDAL's driver cannot write rasters";
    return "";
}

std::string CreationProblem(GDALDriverH driver, const std::string& driverName,
                            const CopyOptions& o) {
    for (const std::string& option : o.creationOptions)
        if (option.find('=') == std::string::npos || option.front() == '=')
            return "-co " + option + " is not NAME=VALUE";
    if (o.creationOptions.empty()) return "";
    CPLStringList list;
    for (const std::string& option : o.creationOptions)
        list.AddString(option.c_str());
    QuietGdal quiet;
    if (GDALValidateCreationOptions(driver, list.List())) return "";
    const std::string why = CPLGetLastErrorMsg();
    return "-co: " + (why.empty() ? "an option " + driverName + " does not take" : why);
}

// A window must lie inside the source: a copy never makes up cells.
std::string WindowProblem(GDALDatasetH source, const std::string& input, const CopyOptions& o) {
    const int width = GDALGetRasterXSize(source), height = GDALGetRasterYSize(source);
    const auto inside = [&](double x0, double y0, double x1, double y1) {
        const double slack = 1e-6;
        return x0 >= -slack && y0 >= -slack && x1 <= width + slack && y1 <= height + slack &&
               x1 - x0 >= 1 - slack && y1 - y0 >= 1 - slack;
    };
    const std::string size =
        input + " is " + std::to_string(width) + " x " + std::to_string(height) + " cells";
    if (!o.sourceWindow.empty()) {
        const std::vector<int>& w = o.sourceWindow;
        if (w.size() != 4 || w[2] <= 0 || w[3] <= 0 ||
            !inside(w[0], w[1], double(w[0]) + w[2], double(w[1]) + w[3]))
            return "-srcwin " + Join(w) + " is not a window inside the source: " + size;
    }
    if (!o.projectedWindow.empty()) {
        const std::vector<double>& p = o.projectedWindow;
        double t[6] = {0, 1, 0, 0, 0, 1};
        if (GDALGetGeoTransform(source, t) != CE_None || t[2] != 0 || t[4] != 0)
            return "-projwin needs a source with a north-up geotransform";
        const double x0 = (p[0] - t[0]) / t[1], y0 = (p[1] - t[3]) / t[5];
        const double x1 = (p[2] - t[0]) / t[1], y1 = (p[3] - t[3]) / t[5];
        if (!inside(x0, y0, x1, y1)) {
            char text[200];
            std::snprintf(text, sizeof text, "-projwin %.10g %.10g %.10g %.10g", p[0], p[1], p[2],
                          p[3]);
            return std::string(text) + " is not a window inside the source: " + size;
        }
    }
    return "";
}

// A mask that an alpha band gives the bands copied goes with them when the
// alpha band itself is left out.
bool CarriesAlphaMaskWithoutAlpha(GDALDatasetH source, const std::vector<int>& bands) {
    if (bands.empty()) return false;
    const int flags = GDALGetMaskFlags(GDALGetRasterBand(source, bands.front()));
    if (!(flags & GMF_ALPHA) || (flags & (GMF_NODATA | GMF_ALL_VALID))) return false;
    for (int band : bands)
        if (GDALGetRasterColorInterpretation(GDALGetRasterBand(source, band)) == GCI_AlphaBand)
            return false;
    return true;
}

const std::vector<std::string>& NoOptions() {
    static const std::vector<std::string> none;
    return none;
}

bool HasScaleOrOffset(GDALDatasetH source, const std::vector<int>& bands) {
    for (int band : bands) {
        GDALRasterBandH b = GDALGetRasterBand(source, band);
        if (GDALGetRasterScale(b, nullptr) != 1.0 || GDALGetRasterOffset(b, nullptr) != 0.0)
            return true;
    }
    return false;
}

// The arguments of the copy into `driver`; the creation options only for
// the file itself, not for the virtual reference it is compared with.
CPLStringList TranslateArguments(GDALDatasetH source, const std::string& driver,
                                 const CopyOptions& o, bool creationOptions) {
    CPLStringList args;
    args.AddString("-of");
    args.AddString(driver.c_str());
    for (int band : o.bands) {
        args.AddString("-b");
        args.AddString(std::to_string(band).c_str());
    }
    const std::vector<int> bands = CopiedBands(source, o);
    if (CarriesAlphaMaskWithoutAlpha(source, bands)) {
        args.AddString("-mask");
        args.AddString(("mask," + std::to_string(bands.front())).c_str());
    }
    std::string type = o.outputType;
    // Physical values are seldom whole: without -ot they go out as Float64,
    // which holds raw x scale + offset of every source type.
    if (o.unscale && type.empty() && HasScaleOrOffset(source, bands)) type = "Float64";
    if (!type.empty()) {
        args.AddString("-ot");
        args.AddString(type.c_str());
    }
    for (const std::string& option : creationOptions ? o.creationOptions : NoOptions()) {
        args.AddString("-co");
        args.AddString(option.c_str());
    }
    if (o.sourceWindow.size() == 4) {
        args.AddString("-srcwin");
        for (int v : o.sourceWindow)
            args.AddString(std::to_string(v).c_str());
    }
    if (o.projectedWindow.size() == 4) {
        args.AddString("-projwin");
        for (double v : o.projectedWindow) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", v);
            args.AddString(text);
        }
    }
    if (o.unscale) args.AddString("-unscale");
    return args;
}

DatasetPtr OpenSource(const std::string& input) {
    GDALAllRegister();
    return DatasetPtr(
        GDALOpenEx(input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

// The copy as the file itself holds it: GDAL puts what it could not write
// into the file (a tag it ran out of memory for) into an .aux.xml instead,
// which readers other than GDAL never see.
DatasetPtr OpenWithoutSideFiles(const std::string& path) {
    const std::string earlier = CPLGetThreadLocalConfigOption("GDAL_PAM_ENABLED", "");
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    DatasetPtr dataset = OpenSource(path);
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", earlier.empty() ? nullptr : earlier.c_str());
    return dataset;
}

// What the copy was asked to hold, without writing a cell: the same
// translation into a virtual dataset, which reads the source on demand. It
// is what GDAL's own copy reads from, so a sound copy equals it byte for byte.
DatasetPtr ReferenceOf(GDALDatasetH source, const CopyOptions& o) {
    CPLStringList args = TranslateArguments(source, "VRT", o, false);
    GDALTranslateOptions* translate = GDALTranslateOptionsNew(args.List(), nullptr);
    if (!translate) return nullptr;
    DatasetPtr reference(GDALTranslate("", source, translate, nullptr));
    GDALTranslateOptionsFree(translate);
    return reference;
}

std::string CreationOption(const CopyOptions& o, const char* name) {
    std::string value;
    for (const std::string& option : o.creationOptions) {
        const std::size_t equals = option.find('=');
        if (equals != std::string::npos && EQUALN(option.c_str(), name, equals) &&
            std::strlen(name) == equals)
            value = option.substr(equals + 1);
    }
    return value;
}

// A lossy compression changes cells by design (JPEG, lossy WebP, LERC with
// an error bound, lossy JPEG XL, bits dropped); a cloud-optimised copy onto
// a tiling scheme or another system is warped onto another grid. What the
// copy keeps regardless is still compared.
CopyCheck CheckFor(const std::string& driver, const CopyOptions& o) {
    CopyCheck check;
    const std::string compress = CreationOption(o, "COMPRESS");
    const auto set = [&](const char* name) { return !CreationOption(o, name).empty(); };
    const auto no = [&](const char* name) {
        const std::string value = CreationOption(o, name);
        return !value.empty() && !CPLTestBool(value.c_str());
    };
    const auto yes = [&](const char* name) {
        const std::string value = CreationOption(o, name);
        return !value.empty() && CPLTestBool(value.c_str());
    };
    const std::string maxError = CreationOption(o, "MAX_Z_ERROR");
    const bool lossy = EQUAL(compress.c_str(), "JPEG") ||
                       (EQUAL(compress.c_str(), "WEBP") && !yes("WEBP_LOSSLESS") &&
                        CreationOption(o, "QUALITY") != "100") ||
                       (STARTS_WITH_CI(compress.c_str(), "LERC") && !maxError.empty() &&
                        CPLAtof(maxError.c_str()) != 0) ||
                       (EQUAL(compress.c_str(), "JXL") && no("JXL_LOSSLESS")) || set("NBITS") ||
                       set("DISCARD_LSB");
    const std::string scheme = CreationOption(o, "TILING_SCHEME");
    const bool warped =
        EQUAL(driver.c_str(), "COG") && ((!scheme.empty() && !EQUAL(scheme.c_str(), "CUSTOM")) ||
                                         set("TARGET_SRS") || set("RES") || set("EXTENT"));
    check.grid = !warped;
    check.cells = !lossy && !warped;
    check.categoryNames = true;
    return check;
}

// Why the staged copy is not what it was asked to be, or the empty text. It
// is compared with the source opened anew: GDAL may have read the source
// short without a failure the first time (a system or no-data value left
// out), and a copy of that reading would pass for the file.
std::string ProblemOfWrittenCopy(const std::string& input, const std::string& output,
                                 const std::string& driver, const CopyOptions& o,
                                 bool paletteBeside) {
    // A GeoTIFF holds all that is compared in the file itself, unless a
    // profile asks for the georeferencing beside it; category names, and a
    // colour table of cells other than Byte and UInt16, GDAL always keeps
    // beside it.
    const std::string profile = CreationOption(o, "PROFILE");
    const bool whole =
        IsTiffDriver(driver) && (profile.empty() || EQUAL(profile.c_str(), "GDALGeoTIFF"));
    const DatasetPtr copy = whole ? OpenWithoutSideFiles(output) : OpenSource(output);
    if (!copy) return "GDAL cannot open the copy again" + QuietGdal::Last();
    const DatasetPtr source = OpenSource(input);
    if (!source) return "GDAL cannot open " + input + " again" + QuietGdal::Last();
    const DatasetPtr reference = ReferenceOf(source.get(), o);
    if (!reference) return "the copy cannot be compared with the source" + QuietGdal::Last();
    CopyCheck inFile = CheckFor(driver, o);
    if (whole) {
        inFile.colourTable = !paletteBeside;
        inFile.categoryNames = false;
    }
    std::string difference = CopyDifference(reference.get(), copy.get(), inFile);
    if (difference.empty() && whole) {
        // What GDAL put beside the file must read back as the source too: a
        // side file written short (a system it ran out of memory for) would
        // override the file for every reader through GDAL.
        const DatasetPtr withSides = OpenSource(output);
        if (!withSides) return "GDAL cannot open the copy again" + QuietGdal::Last();
        difference = CopyDifference(reference.get(), withSides.get(), CheckFor(driver, o));
    }
    if (difference.empty()) return "";
    return "the copy GDAL wrote does not read back as the source: " + difference;
}

void WarnOfTypeChanges(const CopyJob& job, const std::vector<int>& bands, ConvertResult& result) {
    const DatasetPtr copy = OpenSource(job.output);
    if (!copy) return;
    for (const TypeChange& c : MeasureTypeChanges(job.source, copy.get(), bands)) {
        char text[200];
        std::snprintf(
            text, sizeof text, ": %lld %s in %s, the largest by %.9g", c.cells,
            c.cells == 1 ? "cell changes" : "cells change",
            GDALGetDataTypeName(GDALGetRasterDataType(GDALGetRasterBand(copy.get(), c.band))),
            c.largest);
        result.Warn("band " + std::to_string(c.band) + " of " + job.outputName + text);
    }
}

// GDAL reports that a GeoTIFF cannot hold this colour table as a failure,
// yet writes the file and keeps the table in the .aux.xml beside it, as
// gdal_translate leaves it. Only that message is let through: the copy is
// still read back and compared, colour table included.
bool PaletteMessage(const char* message) {
    return message && std::strstr(message, "Unable to export color table") != nullptr;
}

// The copy itself; false with GDAL's reason (": ...") in why.
bool Translate(const CopyJob& job, const std::string& driver, const CopyOptions& options,
               bool paletteBeside, std::string& why) {
    CPLStringList args = TranslateArguments(job.source, driver, options, true);
    GDALTranslateOptions* translate = GDALTranslateOptionsNew(args.List(), nullptr);
    if (translate && job.progress)
        GDALTranslateOptionsSetProgress(translate, job.progress, job.progressData);
    int usageError = 0;
    GDALDatasetH copy =
        translate ? GDALTranslate(job.output.c_str(), job.source, translate, &usageError) : nullptr;
    GDALTranslateOptionsFree(translate);
    bool ok = copy != nullptr;
    if (copy) GDALClose(copy);  // writes the file
    const CPLErr last = CPLGetLastErrorType();
    const bool expected = paletteBeside && PaletteMessage(CPLGetLastErrorMsg());
    ok = ok && ((last != CE_Failure && last != CE_Fatal) || (last == CE_Failure && expected));
    why = QuietGdal::Last();
    return ok;
}

}  // namespace

std::string CopyDriverFor(const std::string& output, const CopyOptions& options) {
    if (!options.outputFormat.empty()) return options.outputFormat;
    if (EndsWithNoCase(output, ".cog.tif")) return "COG";
    if (EndsWithNoCase(output, ".tif") || EndsWithNoCase(output, ".tiff")) return "GTiff";
    return "";
}

std::string ProblemOfCopy(GDALDatasetH source, const std::string& input, const std::string& output,
                          const CopyOptions& options) {
    QuietGdal quiet;
    const std::string driverName = CopyDriverFor(output, options);
    GDALDriverH driver = nullptr;
    for (const std::string& problem :
         {DriverProblem(driverName, driver), BandProblem(source, input, options)})
        if (!problem.empty()) return problem;
    for (const std::string& problem :
         {TypeProblem(source, driverName, options), CreationProblem(driver, driverName, options),
          WindowProblem(source, input, options)})
        if (!problem.empty()) return problem;
    return "";
}

bool CopyThroughGdal(const CopyJob& job, const CopyOptions& options, ConvertResult& result) {
    QuietGdal quiet;
    const std::string driver = CopyDriverFor(job.output, options);
    const bool paletteBeside = PaletteGoesBeside(job.source, driver, options);
    std::string why;
    bool ok = Translate(job, driver, options, paletteBeside, why);
    if (ok) {
        CPLErrorReset();
        why = ProblemOfWrittenCopy(job.input, job.output, driver, options, paletteBeside);
        ok = why.empty();
        if (!ok) why = ": " + why;
    }
    // Whatever GDAL read or wrote after such a message may lack a part.
    if (ok && quiet.RanOutOfMemory()) {
        ok = false;
        why = quiet.MemoryMessage();
    }
    if (!ok)
        return result.Fail(ConvertStatus::kDataFailure, "cannot write " + job.outputName + why);
    if (!options.outputType.empty() && !options.unscale)
        WarnOfTypeChanges(job, CopiedBands(job.source, options), result);
    return true;
}

void RespellCopyOptions(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "convert") != 0) return;
    static const char* const kSpellings[][2] = {
        {"-ot", "--ot"},         {"-co", "--co"},           {"-of", "--of"},
        {"-srcwin", "--srcwin"}, {"-projwin", "--projwin"}, {"-unscale", "--unscale"},
    };
    for (int i = 2; i < argc; ++i)
        for (const auto& spelling : kSpellings)
            if (std::strcmp(argv[i], spelling[0]) == 0) argv[i] = const_cast<char*>(spelling[1]);
}

}  // namespace tessella::cli
