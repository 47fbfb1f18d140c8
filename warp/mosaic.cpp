/*
 * Builds a VRT mosaic with GDAL's builder after checking the words and the sources itself.
 * ParseMosaicRequest splits the words into operands and builder options. RunMosaic then passes the
 * request through MosaicSteps, which opens and compares the sources, has the text built in memory
 * and writes it to a staged file that is committed last. Parsing reports trouble as a text, empty
 * when all is well, while the later steps return a Verdict, which tests true when there is a
 * failure to hand back.
 */
#include "warp/mosaic.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "convert/staged_output.h"
#include "maps/gdal_scope.h"
#include "warp/warp_sources.h"

namespace fs = std::filesystem;

namespace tessella::warp {

namespace {

using maps::DatasetPtr;
using maps::QuietGdal;

// The builder's options the command takes, with how many words follow each.
const std::map<std::string, int>& Arities() {
    // A word that looks like an option but is missing here is refused, so a new option needs an
    // entry. The number is how many words ParseMosaicRequest takes as values: 4 after -te, none
    // after -tap.
    static const std::map<std::string, int> arities = {
        {"-resolution", 1}, {"-tr", 2},       {"-te", 4},
        {"-tap", 0},        {"-separate", 0}, {"-srcnodata", 1},
        {"-vrtnodata", 1},  {"-b", 1},        {"-allow_projection_difference", 0},
    };
    return arities;
}

// A dash followed by a digit or a point is no option, so -5 and -.5 pass as plain words, as does a
// lone dash; -tr is an option.
bool IsOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') &&
           word[1] != '.';
}

std::string ParseBand(const std::string& word, MosaicRequest& request) {
    char* end = nullptr;
    const long band = std::strtol(word.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so text left at end refuses 3x, and the
    // bounds refuse 0 and 65536.
    if (word.empty() || *end || band < 1 || band > 65535)
        return "-b " + word + ": give a band number from 1";
    request.bands.push_back(static_cast<int>(band));
    return "";
}

// words holds as many values as Arities gives for the option, so words[0] exists for -resolution
// and -b. For -b the band is also added to the request, the one change this check makes.
std::string CheckWords(const std::string& option, const std::vector<std::string>& words,
                       MosaicRequest& request) {
    if (option == "-resolution" && words[0] != "highest" && words[0] != "lowest" &&
        words[0] != "average" && words[0] != "user")
        return "-resolution " + words[0] + ": give highest, lowest, average or user";
    if (option == "-b") return ParseBand(words[0], request);
    if (option == "-tr" || option == "-te")
        for (const std::string& word : words) {
            char* end = nullptr;
            const double value = std::strtod(word.c_str(), &end);
            if (word.empty() || *end) return option + ": " + word + " is not a number";
            // Written as !(value > 0) so that nan, which strtod accepts, is refused along with 0
            // and negative sizes.
            if (option == "-tr" && !(value > 0)) return "-tr: the cell size must be above 0";
        }
    return "";
}

// What differs between the first source and another that the builder would
// skip the other for; the empty text when nothing.
std::string Difference(GDALDatasetH first, GDALDatasetH other, const MosaicRequest& request) {
    if (!request.allowProjectionDifference) {
        OGRSpatialReferenceH a = GDALGetSpatialRef(first), b = GDALGetSpatialRef(other);
        // Two sources without a system count as alike; one with and one without do not.
        const bool same = (!a && !b) || (a && b && OSRIsSame(a, b));
        if (!same) return "their systems differ (-allow_projection_difference takes the first's)";
    }
    // With -separate each source fills a band of its own, so counts and types need not match.
    if (request.separate) return "";
    const int count = GDALGetRasterCount(first), otherCount = GDALGetRasterCount(other);
    if (request.bands.empty() && count != otherCount)
        return "their band counts differ (" + std::to_string(count) + " and " +
               std::to_string(otherCount) + "; -separate puts each source's first band on its own)";
    std::vector<int> bands = request.bands;
    if (bands.empty())
        for (int b = 1; b <= count; ++b)
            bands.push_back(b);
    for (int b : bands) {
        if (b > count || b > otherCount) continue;  // refused for the source itself
        const GDALDataType t = GDALGetRasterDataType(GDALGetRasterBand(first, b));
        const GDALDataType u = GDALGetRasterDataType(GDALGetRasterBand(other, b));
        if (t != u)
            return "their cell types differ (band " + std::to_string(b) + ": " +
                   GDALGetDataTypeName(t) + " and " + GDALGetDataTypeName(u) + ")";
    }
    return "";
}

// A source the builder would skip with only a warning is refused instead,
// naming it and, for a mismatch, the first source it does not match.
Verdict CheckSources(const MosaicRequest& request, const std::vector<std::string>& paths,
                     std::vector<DatasetPtr>& opened, std::vector<std::string>& warnings) {
    for (const std::string& path : paths) {
        DatasetPtr dataset(
            GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!dataset) return Verdict::Data("cannot open " + path + QuietGdal::Last());
        double t[6];
        if (GDALGetGeoTransform(dataset.get(), t) != CE_None)
            return Verdict::Data(path + " has no geotransform: a mosaic places its sources by it");
        if (t[2] != 0 || t[4] != 0)
            return Verdict::Data(path + " has a rotated grid, which a mosaic cannot hold");
        for (int b : request.bands)
            if (b > GDALGetRasterCount(dataset.get()))
                return Verdict::Data("-b " + std::to_string(b) + ": " + path + " has " +
                                     std::to_string(GDALGetRasterCount(dataset.get())) +
                                     " band(s)");
        if (request.separate && GDALGetRasterCount(dataset.get()) > 1)
            warnings.push_back("-separate takes only the first of the " +
                               std::to_string(GDALGetRasterCount(dataset.get())) + " bands of " +
                               path);
        // The first source has nothing to be compared with; each later one is compared with the
        // first, not with its neighbour.
        if (!opened.empty())
            if (std::string why = Difference(opened.front().get(), dataset.get(), request);
                !why.empty())
                return Verdict::Data("cannot mosaic " + paths.front() + " and " + path + ": " +
                                     why);
        opened.push_back(std::move(dataset));
    }
    return {};
}

// A file on disk by its absolute name: GDAL names a source relative to the
// VRT's folder when it lies within it, and by its absolute name otherwise,
// where gdalbuildvrt would keep a relative name the VRT reads only from the
// folder it was made in. Other names (/vsi..., a driver's prefix) as given.
std::string Anchored(const std::string& path, bool mustExist = true) {
    std::error_code error;
    if (path.rfind("/vsi", 0) == 0 || (mustExist && !fs::exists(path, error))) return path;
    // From the folder /d, a/../b.vrt becomes /d/b.vrt. The output is anchored with mustExist
    // false, since it may not be there yet.
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The VRT's text as gdalbuildvrt writes it at `output`: GDAL makes a
// source's path relative to the VRT's folder from the VRT's own name, so the
// plan (built in memory) is named `output` before it is written out, and the
// staged copy names its sources as the file at OUT will.
Verdict BuildText(const MosaicRequest& request, const std::vector<std::string>& paths,
                  const std::string& output, std::string& text) {
    CPLStringList args;
    for (const std::string& word : request.builderArgs)
        args.AddString(word.c_str());
    GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(args.List(), nullptr);
    if (!options) return Verdict::Usage("GDAL's builder refuses the options" + QuietGdal::Last());
    CPLStringList names;
    for (const std::string& path : paths)
        names.AddString(Anchored(path).c_str());
    int usageError = 0;
    // Cleared so that the message read after a failure belongs to this build and not to an earlier
    // call.
    CPLErrorReset();
    DatasetPtr built(GDALBuildVRT("", static_cast<int>(paths.size()), nullptr, names.List(),
                                  options, &usageError));
    GDALBuildVRTOptionsFree(options);
    if (!built) {
        const std::string why = CPLGetLastErrorMsg();
        if (usageError) return Verdict::Usage(why);
        return Verdict::Data("GDAL cannot build the mosaic" + QuietGdal::Last());
    }
    GDALSetDescription(built.get(), Anchored(output, false).c_str());
    char** xml = GDALGetMetadata(built.get(), "xml:VRT");
    if (!xml || !xml[0]) return Verdict::Data("GDAL cannot describe the mosaic");
    // The xml belongs to the dataset, so it is copied while the dataset is open and before its
    // description changes.
    text = xml[0];
    // Named so, the dataset would write itself at OUT when closed.
    GDALSetDescription(built.get(), "");
    return {};
}

Verdict WriteText(const std::string& path, const std::string& text) {
    VSILFILE* file = VSIFOpenL(path.c_str(), "wb");
    if (!file) return Verdict::Data("cannot create the file");
    const bool written = VSIFWriteL(text.data(), 1, text.size(), file) == text.size();
    // Closing can be what flushes the last bytes, so a full disk may show only here. The file is
    // closed even when the write fell short.
    const bool closed = VSIFCloseL(file) == 0;
    if (!written || !closed) return Verdict::Data("cannot write the file");
    return {};
}

bool EndsWithVrt(const std::string& output) {
    const std::string ending = fs::path(output).extension().string();
    return EQUAL(ending.c_str(), ".vrt");
}

// The order matters: cheap checks on the names come first, OUT is compared with the sources' files
// before anything is written, and the commit waits until the whole text is written.
Verdict MosaicSteps(const MosaicRequest& request, const std::vector<std::string>& paths,
                    const std::string& output, std::vector<std::string>& warnings) {
    if (paths.empty() || output.empty()) return Verdict::Usage("give SRC... OUT.vrt");
    if (!EndsWithVrt(output)) return Verdict::Usage("OUT must end in .vrt");
    GDALAllRegister();
    std::vector<DatasetPtr> opened;
    if (Verdict v = CheckSources(request, paths, opened, warnings)) return v;
    std::vector<std::string> files;
    // A dataset may consist of several files, such as a raster with its .aux.xml beside it, and
    // OUT must be none of them. The same list goes to Commit.
    for (const DatasetPtr& dataset : opened) {
        char** list = GDALGetFileList(dataset.get());
        for (char** f = list; f && *f; ++f)
            files.emplace_back(*f);
        CSLDestroy(list);
    }
    for (const std::string& file : files)
        if (cli::SameFile(output, file))
            return Verdict::Usage(output +
                                  " is a file of a source; a mosaic never replaces its "
                                  "sources");
    std::error_code ignored;
    if (fs::is_directory(output, ignored))
        return Verdict::Data("cannot write " + output + ": it is a folder");
    std::string text;
    if (Verdict v = BuildText(request, paths, output, text)) return v;
    cli::StagedOutput staged;
    std::string error;
    if (!staged.Begin(output, error)) return Verdict::Data("cannot write " + output + ": " + error);
    // WriteText's reason names no path, so the message can name OUT and not the staged file.
    if (Verdict v = WriteText(staged.StagedPath(), text))
        return Verdict::Data("cannot write " + output + ": " + v.reason);
    if (!staged.Commit(files, error)) return Verdict::Data("cannot write " + output + ": " + error);
    return {};
}

}  // namespace

// Fills request from a null-terminated list and returns what is wrong, or the empty text. request
// is reset first, so nothing of an earlier parse remains; after a failure it is only partly
// filled.
std::string ParseMosaicRequest(const char* const* argv, MosaicRequest& request) {
    request = MosaicRequest{};
    std::vector<std::string> words;
    for (const char* const* w = argv; w && *w; ++w)
        words.emplace_back(*w);
    bool resolutionUser = false, givenTr = false, givenTap = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!IsOption(word)) {
            request.operands.push_back(word);
            continue;
        }
        const auto arity = Arities().find(word);
        if (arity == Arities().end()) return "unknown option " + word;
        // The last value needed sits at i + arity. For -tr 10 alone, i is 0 and 0 + 2 >= 2 words,
        // so it is refused; -tr 10 10 has 3 words and passes.
        if (i + static_cast<std::size_t>(arity->second) >= words.size() && arity->second > 0)
            return word + " needs " + std::to_string(arity->second) + " value(s)";
        std::vector<std::string> values(words.begin() + static_cast<long>(i) + 1,
                                        words.begin() + static_cast<long>(i) + 1 + arity->second);
        if (std::string why = CheckWords(word, values, request); !why.empty()) return why;
        request.separate = request.separate || word == "-separate";
        request.allowProjectionDifference =
            request.allowProjectionDifference || word == "-allow_projection_difference";
        resolutionUser = resolutionUser || (word == "-resolution" && values[0] == "user");
        givenTr = givenTr || word == "-tr";
        givenTap = givenTap || word == "-tap";
        // A band goes into builderArgs as well as into request.bands: GDAL acts on the first, the
        // checks here on the second.
        request.builderArgs.push_back(word);
        request.builderArgs.insert(request.builderArgs.end(), values.begin(), values.end());
        // Skips the values just taken, so they are not read as operands; the loop's own ++i then
        // moves on to the next word.
        i += static_cast<std::size_t>(arity->second);
    }
    // Tested after the loop, because -tr may come after the option that needs it.
    if (resolutionUser && !givenTr) return "-resolution user needs -tr XRES YRES";
    if (givenTap && !givenTr) return "-tap needs -tr XRES YRES";
    // GDAL 3.6's builder takes each source's first band with -separate,
    // whatever -b says.
    if (request.separate && !request.bands.empty())
        return "-b and -separate cannot both be given: -separate takes each source's first band";
    return "";
}

WarpOutcome RunMosaic(const MosaicRequest& request, const std::vector<std::string>& sources,
                      const std::string& output) {
    QuietGdal quiet;
    std::vector<std::string> warnings;
    const Verdict verdict = MosaicSteps(request, sources, output, warnings);
    WarpOutcome outcome;
    outcome.status = verdict.status;
    outcome.failure = verdict.reason;
    // A verdict that tests false is a success. Warnings are passed on only then; a failed run
    // gives its failure alone.
    if (!verdict) outcome.warnings = std::move(warnings);
    return outcome;
}

}  // namespace tessella::warp
