/*
 * Turns a list of option words into a ConvertRequest through a table that maps each spelling to
 * the number of values it takes and a function that stores them. ParseConvertRequest gathers an
 * option's values, hands them to that function and stops at the first complaint. The functions
 * write straight into the request, so after a failure it still holds what the earlier options set.
 * Only the texts are judged here, not the source raster.
 */
#include "convert/convert_options.h"

#include <charconv>
#include <functional>
#include <map>

namespace tessella::cli {

namespace {

// The whole text must be the number: for "12x" from_chars stops at the x, short of end, and the
// text is refused. A number too large for the type fails through ec.
template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

// Takes the option's values (as many as its rule asks) into the request;
// the empty text, or why they do not fit.
using Taker = std::function<std::string(ConvertRequest&, const std::vector<std::string>&)>;

// The parser calls take with exactly this many values, which is why the functions below index
// values[0] without a check.
struct OptionRule {
    int values = 0;  // 0: a flag
    Taker take;
};

Taker Flag(bool ConvertRequest::*field) {
    return [field](ConvertRequest& request, const std::vector<std::string>&) {
        request.*field = true;
        return std::string();
    };
}

Taker CopyFlag(bool CopyOptions::*field) {
    return [field](ConvertRequest& request, const std::vector<std::string>&) {
        request.copy.*field = true;
        return std::string();
    };
}

// A repeated option replaces the earlier text, whereas -b and -co add to a list.
Taker CopyText(std::string CopyOptions::*field) {
    return [field](ConvertRequest& request, const std::vector<std::string>& values) {
        request.copy.*field = values[0];
        return std::string();
    };
}

std::string TakeBand(ConvertRequest& request, const std::vector<std::string>& values) {
    int band = 0;
    // 0 is refused because in the request it means that no band was chosen.
    if (!ParseNumber(values[0], band) || band < 1)
        return "--band: a band number is 1 or more, not " + values[0];
    request.band = band;
    return {};
}

// Bands are kept in the order given, repeats included. Their range can only be judged against the
// source, which BandProblem in gdal_copy.cpp does.
std::string TakeCopyBand(ConvertRequest& request, const std::vector<std::string>& values) {
    int band = 0;
    if (!ParseNumber(values[0], band)) return "-b: not a whole number: " + values[0];
    request.copy.bands.push_back(band);
    return {};
}

std::string TakeCreationOption(ConvertRequest& request, const std::vector<std::string>& values) {
    request.copy.creationOptions.push_back(values[0]);
    return {};
}

// The field is set only after every value has parsed. The returned function keeps option as a bare
// pointer, so pass a literal.
template <typename Number>
Taker Numbers(std::vector<Number> CopyOptions::*field, const char* option) {
    return [field, option](ConvertRequest& request, const std::vector<std::string>& values) {
        std::vector<Number> numbers(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!ParseNumber(values[i], numbers[i]))
                return std::string(option) + ": not a number: " + values[i];
        request.copy.*field = numbers;
        return std::string();
    };
}

// Each option under its one-dash and two-dash spelling, as the command
// takes both for GDAL's copy options.
const std::map<std::string, OptionRule>& Rules() {
    // Built on the first call and then shared: the functions hold member pointers, not a request,
    // so one table serves different requests.
    static const std::map<std::string, OptionRule> rules = [] {
        const std::map<std::string, OptionRule> named = {
            {"band", {1, TakeBand}},
            {"classified", {0, Flag(&ConvertRequest::classified)}},
            {"bins", {0, Flag(&ConvertRequest::bins)}},
            {"stream", {0, Flag(&ConvertRequest::stream)}},
            {"overwrite", {0, Flag(&ConvertRequest::overwrite)}},
            {"b", {1, TakeCopyBand}},
            {"ot", {1, CopyText(&CopyOptions::outputType)}},
            {"co", {1, TakeCreationOption}},
            {"of", {1, CopyText(&CopyOptions::outputFormat)}},
            {"srcwin", {4, Numbers(&CopyOptions::sourceWindow, "-srcwin")}},
            {"projwin", {4, Numbers(&CopyOptions::projectedWindow, "-projwin")}},
            {"unscale", {0, CopyFlag(&CopyOptions::unscale)}},
        };
        std::map<std::string, OptionRule> spelled;
        for (const auto& [name, rule] : named) {
            spelled["--" + name] = rule;
            if (name != "band") spelled["-" + name] = rule;
        }
        return spelled;
    }();
    return rules;
}

bool LooksLikeOption(const std::string& word) {
    // A lone "-" and a negative number are words, not options.
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') &&
           word[1] != '.';
}

}  // namespace

std::string ParseConvertRequest(const char* const* argv, ConvertRequest& request,
                                std::vector<std::string>& operands) {
    // Null counts as success: the request stays as it is and no operands are asked for.
    if (!argv) return {};
    for (std::size_t i = 0; argv[i]; ++i) {
        std::string word = argv[i];
        if (!LooksLikeOption(word)) {
            operands.push_back(word);
            continue;
        }
        std::vector<std::string> values;
        const std::size_t equals = word.find('=');
        // Only two-dash words are split, at the first equals sign: "--co=COMPRESS=LZW" gives
        // "--co" and the value "COMPRESS=LZW".
        if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
            values.push_back(word.substr(equals + 1));
            word.resize(equals);
        }
        const auto rule = Rules().find(word);
        if (rule == Rules().end()) return "unknown option: " + word;
        const std::size_t wanted = static_cast<std::size_t>(rule->second.values);
        // A joined value suits only options that take one: "--bins=1" and "--srcwin=0" stop here.
        if (!values.empty() && wanted != 1) return word + " takes no value of that form";
        // Values are taken as they stand, leading dash or not. Here i moves onto each value: with
        // -srcwin at index 0 it ends at 4, and the outer loop goes on at 5.
        for (; values.size() < wanted; ++i) {
            if (!argv[i + 1]) return word + " needs " + std::to_string(wanted) + " value(s)";
            values.emplace_back(argv[i + 1]);
        }
        if (std::string problem = rule->second.take(request, values); !problem.empty())
            return problem;
    }
    // Words are appended to operands, so it must come in empty for this count to hold.
    if (operands.size() != 2) return "SRC and OUT are required, and nothing more";
    request.input = operands[0];
    request.output = operands[1];
    return {};
}

}  // namespace tessella::cli
