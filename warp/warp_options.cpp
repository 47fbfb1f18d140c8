/*
 * Turns gdalwarp-style words into a WarpRequest, or into one text that says what is wrong with
 * them. ParseWarpRequest walks argv and looks each word up in the table of Rules; Parser collects
 * the values an option takes, and the option's handler checks and stores them. Conflicts between
 * options are judged by CombinationProblem once every word is read. DriverFor later picks the
 * output driver from the finished request and the output's name.
 */
#include "warp/warp_options.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace tessella::warp {

namespace {

// Numbers are read in the "C" convention whatever locale the host set.
bool ParseNumber(const std::string& text, double& value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    // std::from_chars takes a minus sign but no plus sign, so a leading + is stepped over.
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole text must be read, so 10m and an empty text fail. isfinite turns away inf and nan,
    // which from_chars accepts.
    return error == std::errc() && stop == end && std::isfinite(value);
}

// Accepts a decimal int with nothing after it: 12 is read, while 12.5, +12 and a number too large
// for int are refused.
bool ParseWhole(const std::string& text, int& value) {
    const char* end = text.c_str() + text.size();
    const auto [stop, error] = std::from_chars(text.c_str(), end, value);
    return error == std::errc() && stop == end;
}

// The text must be longer than the ending, so a bare .tif does not match .tif.
bool EndsWithNoCase(const std::string& text, const char* ending) {
    const std::size_t n = std::strlen(ending);
    return text.size() > n && EQUAL(text.c_str() + text.size() - n, ending);
}

// A system as gdalwarp takes it: an EPSG code, WKT, a PROJ string, a file.
std::string SystemProblem(const char* option, const std::string& text) {
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    // GDAL's own message is kept quiet, since the returned text reports the problem. Push and pop
    // must stay paired, or the quiet handler would remain in force.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const bool known = system && OSRSetFromUserInput(system, text.c_str()) == OGRERR_NONE;
    CPLPopErrorHandler();
    if (system) OSRDestroySpatialReference(system);
    return known ? "" : std::string(option) + " " + text + " is not a coordinate system GDAL knows";
}

// -srcnodata and -dstnodata: one value, or one per band, each a number,
// nan or None.
std::string NoDataProblem(const char* option, const std::string& text) {
    // Splits at blanks, so "0 255 nan" is three values. Their count is not compared with the
    // bands, which are not known while parsing.
    const CPLStringList words(CSLTokenizeString(text.c_str()));
    if (words.size() == 0) return std::string(option) + " needs a value";
    for (int i = 0; i < words.size(); ++i) {
        double value = 0;
        // nan is matched by name because ParseNumber refuses it.
        if (!ParseNumber(words[i], value) && !EQUAL(words[i], "nan") && !EQUAL(words[i], "None"))
            return std::string(option) + " " + text + ": '" + words[i] +
                   "' is not a number, nan or None";
    }
    return "";
}

// The state of one pass over argv: at is the index of the current word, request is the caller's
// own object, filled in place, and problem holds the reason when a step returns false.
struct Parser {
    const char* const* argv;
    int at = 0;
    WarpRequest& request;
    std::string problem;

    // Takes the next count words whatever they look like, so -te -10 -20 30 40 reads its negative
    // numbers as values and not as options. The scan stops at the terminating null.
    bool Next(const std::string& option, int count, std::vector<std::string>& values) {
        values.clear();
        for (int i = 0; i < count; ++i) {
            const char* word = argv[at + 1 + i];
            if (!word) {
                problem = option + " takes " + std::to_string(count) +
                          (count == 1 ? " value" : " values");
                return false;
            }
            values.emplace_back(word);
        }
        // at now stands on the last value; the loop in ParseWarpRequest steps on to the next word.
        at += count;
        return true;
    }

    bool Numbers(const std::string& option, const std::vector<std::string>& words,
                 std::vector<double>& out) {
        // Clearing first lets a repeated option replace the earlier one: -tr 10 10 -tr 20 20
        // leaves two numbers, not four.
        out.clear();
        for (const std::string& word : words) {
            double value = 0;
            if (!ParseNumber(word, value)) {
                problem = option + ": '" + word + "' is not a number";
                return false;
            }
            out.push_back(value);
        }
        return true;
    }
};

using Handler = std::function<bool(Parser&, const std::string&, const std::vector<std::string>&)>;
// values is how many words follow the option. take receives exactly that many, which is why the
// handlers index v without checking its size.
struct OptionRule {
    int values;
    Handler take;
};

// The text is stored as given, without opening or looking up what it names.
Handler Text(std::string WarpRequest::*field) {
    return [field](Parser& p, const std::string&, const std::vector<std::string>& v) {
        p.request.*field = v[0];
        return true;
    };
}

Handler Flag(bool WarpRequest::*field) {
    return [field](Parser& p, const std::string&, const std::vector<std::string>&) {
        p.request.*field = true;
        return true;
    };
}

bool TakeResolution(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    if (!p.Numbers(option, v, p.request.resolution)) return false;
    for (double r : p.request.resolution)
        if (!(r > 0)) {
            p.problem = option + " " + v[0] + " " + v[1] + ": a resolution must be above 0";
            return false;
        }
    return true;
}

bool TakeSize(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    p.request.size.assign(2, 0);
    for (int i = 0; i < 2; ++i)
        if (!ParseWhole(v[i], p.request.size[i]) || p.request.size[i] < 0) {
            p.problem = option + ": '" + v[i] + "' is not a whole number of cells, 0 or more";
            return false;
        }
    // A single 0 is allowed: -ts 1000 0 fixes the width at 1000 cells and leaves the height to
    // GDAL.
    if (p.request.size[0] == 0 && p.request.size[1] == 0) {
        p.problem = option + " 0 0: at least one side needs a size (0 keeps the proportions)";
        return false;
    }
    return true;
}

bool TakeExtent(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    if (!p.Numbers(option, v, p.request.extent)) return false;
    const std::vector<double>& e = p.request.extent;
    // The order is XMIN YMIN XMAX YMAX, so e[0] pairs with e[2] and e[1] with e[3]. Equal sides
    // are refused too, as they enclose nothing.
    if (!(e[0] < e[2]) || !(e[1] < e[3])) {
        p.problem = option + " " + v[0] + " " + v[1] + " " + v[2] + " " + v[3] +
                    ": XMIN must be below XMAX and YMIN below YMAX";
        return false;
    }
    return true;
}

// The match is exact, case included: near is a kernel, Near is not.
bool TakeKernel(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    for (const std::string& name : KernelNames())
        if (name == v[0]) {
            p.request.kernel = v[0];
            return true;
        }
    std::string known;
    for (const std::string& name : KernelNames())
        known += (known.empty() ? "" : ", ") + name;
    p.problem = option + " " + v[0] + " is not a kernel; the kernels are " + known;
    return false;
}

// The field keeps the user's text and not the parsed system, because GDAL is given the text again
// as an argument of the warp.
bool TakeSystem(std::string WarpRequest::*field, Parser& p, const std::string& option,
                const std::vector<std::string>& v) {
    p.problem = SystemProblem(option.c_str(), v[0]);
    p.request.*field = v[0];
    return p.problem.empty();
}

Handler System(std::string WarpRequest::*field) {
    return [field](Parser& p, const std::string& option, const std::vector<std::string>& v) {
        return TakeSystem(field, p, option, v);
    };
}

Handler NoData(std::string WarpRequest::*field) {
    return [field](Parser& p, const std::string& option, const std::vector<std::string>& v) {
        p.problem = NoDataProblem(option.c_str(), v[0]);
        p.request.*field = v[0];
        return p.problem.empty();
    };
}

bool TakeType(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    if (GDALGetDataTypeByName(v[0].c_str()) == GDT_Unknown) {
        p.problem = option + " " + v[0] + " is not a GDAL data type";
        return false;
    }
    p.request.outputType = v[0];
    return true;
}

bool TakeCreationOption(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    // Only the first = matters, so NAME=A=B and NAME= both pass, while =VALUE has no name.
    const std::size_t equals = v[0].find('=');
    if (equals == std::string::npos || equals == 0) {
        p.problem = option + " " + v[0] + " is not NAME=VALUE";
        return false;
    }
    // Appended, not replaced, so repeated -co options add up in the order given.
    p.request.creationOptions.push_back(v[0]);
    return true;
}

// gdalwarp's -wm: megabytes below 10000, bytes from there, or a percentage
// of the memory the machine has.
bool TakeMemory(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    std::string number = v[0];
    // The % is cut off for the check alone: 50% is tested as 50, but the request keeps the text as
    // typed.
    if (!number.empty() && number.back() == '%') number.pop_back();
    double value = 0;
    // number differs from v[0] only when a % was cut off, so 150 passes as megabytes and 150% is
    // refused.
    if (!ParseNumber(number, value) || !(value > 0) || (number != v[0] && value > 100)) {
        p.problem = option + " " + v[0] +
                    " is not an amount of memory (megabytes, bytes from 10000, or N%)";
        return false;
    }
    p.request.memory = v[0];
    return true;
}

bool TakeErrorThreshold(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    double value = 0;
    if (!ParseNumber(v[0], value) || value < 0) {
        p.problem = option + " " + v[0] + " is not an error in cells, 0 or more";
        return false;
    }
    p.request.errorThreshold = value;
    return true;
}

bool TakeMosaicResolution(Parser& p, const std::string& option, const std::vector<std::string>& v) {
    if (v[0] != "highest" && v[0] != "lowest" && v[0] != "average") {
        p.problem = option + " " + v[0] + ": give highest, lowest or average";
        return false;
    }
    p.request.mosaicResolution = v[0];
    return true;
}

// Built once, on first use. The count in each entry must agree with what its handler reads:
// TakeExtent uses v[0] to v[3], so -te has 4. Both spellings of overwrite set the same field.
const std::map<std::string, OptionRule>& Rules() {
    static const std::map<std::string, OptionRule> rules = {
        {"-t_srs", {1, System(&WarpRequest::targetSystem)}},
        {"-s_srs", {1, System(&WarpRequest::sourceSystem)}},
        {"-te_srs", {1, System(&WarpRequest::extentSystem)}},
        {"--like", {1, Text(&WarpRequest::likeRaster)}},
        {"-tr", {2, TakeResolution}},
        {"-ts", {2, TakeSize}},
        {"--resolution", {1, TakeMosaicResolution}},
        {"-te", {4, TakeExtent}},
        {"-tap", {0, Flag(&WarpRequest::targetAlignedPixels)}},
        {"-r", {1, TakeKernel}},
        {"-srcnodata", {1, NoData(&WarpRequest::sourceNoData)}},
        {"-dstnodata", {1, NoData(&WarpRequest::targetNoData)}},
        {"-dstalpha", {0, Flag(&WarpRequest::targetAlpha)}},
        {"-cutline", {1, Text(&WarpRequest::cutline)}},
        {"-cl", {1, Text(&WarpRequest::cutlineLayer)}},
        {"-cwhere", {1, Text(&WarpRequest::cutlineWhere)}},
        {"-crop_to_cutline", {0, Flag(&WarpRequest::cropToCutline)}},
        {"-ot", {1, TakeType}},
        {"-of", {1, Text(&WarpRequest::outputFormat)}},
        {"-co", {1, TakeCreationOption}},
        {"-wm", {1, TakeMemory}},
        {"-et", {1, TakeErrorThreshold}},
        {"--overwrite", {0, Flag(&WarpRequest::overwrite)}},
        {"-overwrite", {0, Flag(&WarpRequest::overwrite)}},
    };
    return rules;
}

// What the options say together.
std::string CombinationProblem(const WarpRequest& r) {
    // These checks wait for the last word because options may come in any order. The first
    // conflict found is the one reported.
    if (!r.resolution.empty() && !r.size.empty()) return "-tr and -ts cannot both be given";
    if (!r.mosaicResolution.empty() &&
        (!r.resolution.empty() || !r.size.empty() || !r.likeRaster.empty()))
        return "--resolution chooses the cell size when -tr, -ts and --like do not";
    // --resolution satisfies -tap as well, since ChooseMosaicResolution turns it into a -tr.
    if (r.targetAlignedPixels && r.resolution.empty() && r.mosaicResolution.empty())
        return "-tap needs -tr";
    if (!r.extentSystem.empty() && r.extent.empty()) return "-te_srs needs -te";
    // -s_srs is not refused here: it describes the sources, not the grid taken from the raster.
    if (!r.likeRaster.empty() && (!r.targetSystem.empty() || !r.resolution.empty() ||
                                  !r.size.empty() || !r.extent.empty() || r.targetAlignedPixels))
        return "--like takes the system and grid of its raster: -t_srs, -tr, -ts, -te and -tap "
               "cannot be given with it";
    if (r.cutline.empty() &&
        (!r.cutlineLayer.empty() || !r.cutlineWhere.empty() || r.cropToCutline))
        return "-cl, -cwhere and -crop_to_cutline need -cutline";
    if (r.cropToCutline && (!r.extent.empty() || !r.likeRaster.empty()))
        return "-crop_to_cutline and -te (or --like) cannot both set the extent";
    return "";
}

}  // namespace

// TakeKernel both checks names against this list and prints it in its message, so a kernel added
// here is accepted and shown.
const std::vector<std::string>& KernelNames() {
    static const std::vector<std::string> names = {
        "near", "bilinear", "cubic", "cubicspline", "lanczos", "average", "rms",
        "mode", "min",      "max",   "med",         "q1",      "q3",      "sum"};
    return names;
}

// near copies a cell and mode takes the most frequent value, so class codes keep their meaning.
// Averaging classes 1 and 3 would instead give 2, a different class.
bool KernelKeepsClasses(const std::string& kernel) {
    return kernel == "near" || kernel == "mode";
}

// Options and operands may be mixed. Parsing stops at the first problem with the request partly
// filled, so it is fit for use only when the empty text comes back.
std::string ParseWarpRequest(const char* const* argv, WarpRequest& request) {
    // Whatever an earlier parse left in the request is dropped; a null argv then yields the
    // defaults.
    request = WarpRequest();
    if (!argv) return "";
    Parser parser{argv, 0, request, ""};
    for (; argv[parser.at]; ++parser.at) {
        const std::string word = argv[parser.at];
        const auto rule = Rules().find(word);
        if (rule == Rules().end()) {
            // A lone - and words such as -5 count as operands, while -x is reported as unknown.
            if (word.size() > 1 && word[0] == '-' &&
                !std::isdigit(static_cast<unsigned char>(word[1])))
                return "unknown option " + word;
            request.operands.push_back(word);
            continue;
        }
        std::vector<std::string> values;
        if (!parser.Next(word, rule->second.values, values) ||
            !rule->second.take(parser, word, values))
            return parser.problem;
    }
    return CombinationProblem(request);
}

// An explicit -of wins over the name. The empty text means that neither tells the driver.
std::string DriverFor(const std::string& output, const WarpRequest& request) {
    if (!request.outputFormat.empty()) return request.outputFormat;
    // This test must come before the one for .tif, which a name such as map.cog.tif also matches.
    if (EndsWithNoCase(output, ".cog.tif")) return "COG";
    if (EndsWithNoCase(output, ".tif") || EndsWithNoCase(output, ".tiff")) return "GTiff";
    return "";
}

}  // namespace tessella::warp
