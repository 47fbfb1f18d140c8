// tessella render PATH -o OUT.png [--width W] [--classes] [--colours FILE]
//     [--mask MASKPATH=VALUE] [--highlight V1,V2,...] [--overlay VECTOR[=#RRGGBB]]...
#include <charconv>
#include <cstdio>

#include "colour_table.h"
#include "commands.h"
#include "render_map.h"

namespace tessella::cli {

namespace {

constexpr const char* kUsage =
    "usage: tessella render PATH -o OUT.png [--width W] [--classes] [--colours FILE]\n"
    "         [--mask MASKPATH=VALUE] [--highlight V1,V2,...] [--overlay VECTOR[=#RRGGBB]]...\n";

// Numbers are read in the "C" convention whatever the locale.
bool ParseFloat(const std::string& text, float& value) {
    // The parse must use up the whole text: "1.5x" reads 1.5, stops at the 'x' and is refused.
    // Leading blanks and a '+' are refused too, since from_chars accepts neither.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The value is stored before its sign is tested, so "-5" leaves -5 in the caller's variable and
// returns false. A caller must drop the value on false, as RunRender does by returning.
bool ParseWidth(const std::string& text, int32_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           value > 0;
}

bool ParseHighlight(const std::string& text, std::vector<float>& values) {
    std::size_t start = 0;
    while (true) {
        // For "3,7" the first pass reads "3" and moves start to 2; the second finds no comma, and
        // the huge length passed to substr is cut at the end of the text, giving "7". An empty
        // piece, as in "3,", fails the whole list.
        const std::size_t comma = text.find(',', start);
        float value = 0.0f;
        if (!ParseFloat(text.substr(start, comma - start), value)) return false;
        values.push_back(value);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// VECTOR or VECTOR=#RRGGBB; a path may itself hold '=' signs.
OverlayArgument ParseOverlay(const std::string& text, std::size_t index) {
    // Starts from the whole text as the path with the default colour, and keeps that unless a
    // valid colour ends the text.
    OverlayArgument parsed{text, DefaultOverlayColour(index)};
    const std::size_t split = text.rfind("=#");
    uint32_t colour = 0;
    // "roads.shp=#FF0000" splits at 9 into "roads.shp" and "#FF0000". If what follows "=#" is not
    // a colour, those characters stay part of the path.
    if (split != std::string::npos && split > 0 && ParseHexColour(text.substr(split + 1), colour)) {
        parsed.path = text.substr(0, split);
        parsed.colour = colour;
    }
    return parsed;
}

// Returns the exit code for a usage error, so RunRender can report and leave in one statement.
int Fail(const char* message, const std::string& argument) {
    std::fprintf(stderr, "tessella render: %s '%s'\n%s", message, argument.c_str(), kUsage);
    return 2;
}

}  // namespace

int RunRender(const Args& args) {
    RenderOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Tested for the flags that take a value before their own branches run, so the args[++i]
        // in those branches cannot pass the end.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--classes") {
            options.classes = true;
        } else if ((arg == "-o" || arg == "--width" || arg == "--colours" || arg == "--mask" ||
                    arg == "--highlight" || arg == "--overlay") &&
                   !hasValue) {
            return Fail("missing value after", arg);
        } else if (arg == "-o") {
            options.output = args[++i];
        } else if (arg == "--width") {
            // The index has already moved on when Fail runs, so the message names the bad value
            // and not the flag.
            if (!ParseWidth(args[++i], options.width)) return Fail("bad width", args[i]);
        } else if (arg == "--colours") {
            options.coloursFile = args[++i];
        } else if (arg == "--mask") {
            const std::string& parsed = args[++i];
            // The last '=' splits the text, so "a=b.tif=3" gives the path "a=b.tif" and the value
            // 3.
            const std::size_t split = parsed.rfind('=');
            if (split == std::string::npos || split == 0 ||
                !ParseFloat(parsed.substr(split + 1), options.maskValue))
                return Fail("expected MASKPATH=VALUE, got", parsed);
            options.maskPath = parsed.substr(0, split);
        } else if (arg == "--highlight") {
            if (!ParseHighlight(args[++i], options.highlight))
                return Fail("expected V1,V2,..., got", args[i]);
        } else if (arg == "--overlay") {
            // The number of overlays so far serves as the index for the default colour: the first
            // gets index 0, the second 1, whether or not an earlier one named its own colour.
            options.overlays.push_back(ParseOverlay(args[++i], options.overlays.size()));
        } else if (options.path.empty() && !arg.empty() && arg[0] != '-') {
            options.path = arg;
        } else {
            return Fail("unexpected argument", arg);
        }
    }
    // Checked after the loop because the path and -o may come in any order among the other
    // arguments.
    if (options.path.empty() || options.output.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    if (!RenderMap(options)) return 1;
    std::printf("wrote %s\n", options.output.c_str());
    return 0;
}

}  // namespace tessella::cli
