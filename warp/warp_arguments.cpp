/*
 * Turns a parsed WarpRequest into the word list for GDALWarp. WarpArguments puts together the
 * grid, no-data, cutline and output options, with floating-point numbers written by Exact so that
 * none changes on the way. LikeArguments and KeepMask do their work before it: the first supplies
 * the grid words, the second may set targetAlpha or targetNoData, which WarpArguments then reads.
 * A --resolution choice is not passed on here, so it must already have become request.resolution.
 */
#include "warp/warp_arguments.h"

#include <charconv>

#include "maps/gdal_scope.h"

namespace tessella::warp {

std::string Exact(double value) {
    char text[64];
    // The shortest form of a double needs at most 24 characters, so the buffer suffices and the
    // error code is not read. Round numbers may come out in exponent form: 500000 gives 5e+05.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

namespace {

void Add(CPLStringList& args, std::initializer_list<std::string> words) {
    for (const std::string& word : words)
        args.AddString(word.c_str());
}

void AddNumbers(CPLStringList& args, const char* option, const std::vector<double>& values) {
    args.AddString(option);
    for (double v : values)
        args.AddString(Exact(v).c_str());
}

// An empty value means the option was not given, so neither word is added.
void AddIfGiven(CPLStringList& args, const char* option, const std::string& value) {
    if (!value.empty()) Add(args, {option, value});
}

// The --like words go first. CombinationProblem refuses -t_srs, -tr, -ts, -te and -tap beside
// --like, so none of them appears twice, while -s_srs may still join them.
void AddGrid(CPLStringList& args, const WarpRequest& r, const std::vector<std::string>& grid) {
    for (const std::string& word : grid)
        args.AddString(word.c_str());
    AddIfGiven(args, "-t_srs", r.targetSystem);
    AddIfGiven(args, "-s_srs", r.sourceSystem);
    if (!r.resolution.empty()) AddNumbers(args, "-tr", r.resolution);
    if (!r.size.empty()) Add(args, {"-ts", std::to_string(r.size[0]), std::to_string(r.size[1])});
    if (!r.extent.empty()) AddNumbers(args, "-te", r.extent);
    AddIfGiven(args, "-te_srs", r.extentSystem);
    if (r.targetAlignedPixels) args.AddString("-tap");
}

void AddCutline(CPLStringList& args, const WarpRequest& r) {
    AddIfGiven(args, "-cutline", r.cutline);
    AddIfGiven(args, "-cl", r.cutlineLayer);
    AddIfGiven(args, "-cwhere", r.cutlineWhere);
    if (r.cropToCutline) args.AddString("-crop_to_cutline");
}

}  // namespace

namespace {

// A whole-number no-data value no cell of `band` holds, or the empty text.
std::string UnusedWholeValue(GDALRasterBandH band, GDALDataType type) {
    // FALSE asks for the exact range, not an estimate: an estimate could miss the very cell whose
    // value is then picked as no-data.
    double range[2] = {0, 0};
    if (GDALComputeRasterMinMax(band, FALSE, range) != CE_None) return "";
    // Numbers beyond the type are clamped to its limits, for Int16 -32768 and 32767. Cells from
    // -100 to 200 leave -32768 free; cells from -32768 to 200 leave 32767.
    const double lowest = GDALAdjustValueToDataType(type, -1e300, nullptr, nullptr);
    const double highest = GDALAdjustValueToDataType(type, 1e300, nullptr, nullptr);
    if (range[0] > lowest) return Exact(lowest);
    if (range[1] < highest) return Exact(highest);
    return "";
}

}  // namespace

void KeepMask(WarpRequest& request, GDALDatasetH firstSource, std::vector<std::string>& warnings) {
    // The user's own choice of an alpha band or a no-data value wins, and nothing is added to it.
    if (request.targetAlpha || !request.targetNoData.empty() || !request.sourceNoData.empty())
        return;
    GDALRasterBandH band = GDALGetRasterBand(firstSource, 1);
    // not a restatement: which of the file's masks the warped file must carry
    const int flags = GDALGetMaskFlags(band);
    // GDAL flags an alpha band as a per-dataset mask too, so the second test is needed to leave
    // only masks stored as such.
    if (!(flags & GMF_PER_DATASET) || (flags & (GMF_ALPHA | GMF_NODATA | GMF_ALL_VALID))) return;
    // The output's type decides, because -ot may differ from the type of the source.
    const GDALDataType type = request.outputType.empty()
                                  ? GDALGetRasterDataType(band)
                                  : GDALGetDataTypeByName(request.outputType.c_str());
    if (type == GDT_Byte || type == GDT_UInt16) {
        request.targetAlpha = true;
    } else if (GDALDataTypeIsFloating(type)) {
        request.targetNoData = "nan";
    } else if (std::string unused = UnusedWholeValue(band, type); !unused.empty()) {
        request.targetNoData = unused;
    } else {
        request.targetAlpha = true;
        warnings.push_back(std::string("the source's mask is kept as an alpha band of ") +
                           GDALGetDataTypeName(type) +
                           " cells, which GDAL does not read as a mask (every value of the type "
                           "is taken, none is free for no-data)");
    }
}

std::vector<std::string> LikeArguments(const std::string& like, std::string& error) {
    maps::DatasetPtr dataset(
        GDALOpenEx(like.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!dataset) {
        error = "cannot open --like " + like + maps::QuietGdal::Last();
        return {};
    }
    double t[6];
    const char* wkt = GDALGetProjectionRef(dataset.get());
    if (GDALGetGeoTransform(dataset.get(), t) != CE_None || !wkt || !*wkt) {
        error = "--like " + like + " has no geotransform and system to take";
        return {};
    }
    // The words returned below state an extent and positive cell sizes, which cannot express
    // rotation terms or rows that run upward.
    if (t[2] != 0 || t[4] != 0 || t[1] <= 0 || t[5] >= 0) {
        error = "--like " + like +
                " has a rotated or flipped grid, which GDAL's warper "
                "does not create";
        return {};
    }
    // For an origin of 500000, 4600000 and 100 x 50 cells of 10, the extent is 500000 4599500
    // 501000 4600000 and the resolution 10 10.
    const int width = GDALGetRasterXSize(dataset.get()), height = GDALGetRasterYSize(dataset.get());
    // -te with -tr keeps the origin and the cell size bit for bit; the size
    // follows from them.
    return {"-t_srs",
            wkt,
            "-te",
            Exact(t[0]),
            Exact(t[3] + t[5] * height),
            Exact(t[0] + t[1] * width),
            Exact(t[3]),
            "-tr",
            Exact(t[1]),
            Exact(-t[5])};
}

CPLStringList WarpArguments(const WarpRequest& r, const std::vector<std::string>& grid,
                            const std::string& driver) {
    CPLStringList args;
    Add(args, {"-of", driver, "-r", r.kernel, "-et", Exact(r.errorThreshold)});
    AddGrid(args, r, grid);
    AddIfGiven(args, "-srcnodata", r.sourceNoData);
    AddIfGiven(args, "-dstnodata", r.targetNoData);
    if (r.targetAlpha) args.AddString("-dstalpha");
    AddCutline(args, r);
    AddIfGiven(args, "-ot", r.outputType);
    if (driver == "VRT") return args;  // the plan: no cells, no threads, no file options
    // Every core computes the kernels (NUM_THREADS), all on threads that
    // report nothing. Not -multi: GDAL 3.6 then warps the chunks on a thread
    // of its own, whose messages (a stop, a read that fails) escape the
    // caller's error scope and are printed.
    Add(args, {"-wo", "NUM_THREADS=ALL_CPUS", "-wm",
               r.memory.empty() ? std::to_string(kDefaultWarpMemoryMegabytes) : r.memory});
    for (const std::string& option : r.creationOptions)
        Add(args, {"-co", option});
    return args;
}

}  // namespace tessella::warp
