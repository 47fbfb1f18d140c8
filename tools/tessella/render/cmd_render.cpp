// tessella render PATH -o OUT.png [--width W] [--classes] [--colours FILE]
//     [--mask MASKPATH=VALUE] [--highlight V1,V2,...] [--overlay VECTOR[=#RRGGBB]]...
#include <charconv>
#include <cstdio>
#include <optional>

#include "common/colour_table.h"
#include "common/commands.h"
#include "render/render_map.h"

namespace tessella::cli {

namespace {

constexpr const char* kUsage =
    "usage: tessella render PATH -o OUT.png [--width W] [--classes] [--colours FILE]\n"
    "         [--mask MASKPATH=VALUE] [--highlight V1,V2,...] [--overlay VECTOR[=#RRGGBB]]...\n";

// Numbers are read in the "C" convention whatever the locale.
bool ParseFloat(const std::string& text, float& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseWidth(const std::string& text, int32_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           value > 0;
}

bool ParseHighlight(const std::string& text, std::vector<float>& values) {
    std::size_t start = 0;
    while (true) {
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
    OverlayArgument parsed{text, DefaultOverlayColour(index)};
    const std::size_t split = text.rfind("=#");
    uint32_t colour = 0;
    if (split != std::string::npos && split > 0 && ParseHexColour(text.substr(split + 1), colour)) {
        parsed.path = text.substr(0, split);
        parsed.colour = colour;
    }
    return parsed;
}

int Fail(const char* message, const std::string& argument) {
    std::fprintf(stderr, "tessella render: %s '%s'\n%s", message, argument.c_str(), kUsage);
    return 2;
}

// The options as given; each is checked in the order the command line had
// them before, so the messages stay the same.
struct RenderArguments {
    std::string path;
    std::string output;
    bool classes = false;
    std::optional<std::string> width;
    std::string coloursFile;
    std::optional<std::string> mask;
    std::optional<std::string> highlight;
    std::vector<std::string> overlays;
};

int RunRender(const RenderArguments& given) {
    RenderOptions options;
    options.path = given.path;
    options.output = given.output;
    options.classes = given.classes;
    options.coloursFile = given.coloursFile;
    if (given.width && !ParseWidth(*given.width, options.width))
        return Fail("bad width", *given.width);
    if (given.mask) {
        const std::string& parsed = *given.mask;
        const std::size_t split = parsed.rfind('=');
        if (split == std::string::npos || split == 0 ||
            !ParseFloat(parsed.substr(split + 1), options.maskValue))
            return Fail("expected MASKPATH=VALUE, got", parsed);
        options.maskPath = parsed.substr(0, split);
    }
    if (given.highlight && !ParseHighlight(*given.highlight, options.highlight))
        return Fail("expected V1,V2,..., got", *given.highlight);
    for (const std::string& overlay : given.overlays)
        options.overlays.push_back(ParseOverlay(overlay, options.overlays.size()));
    if (options.path.empty() || options.output.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    if (!RenderMap(options)) return 1;
    std::printf("wrote %s\n", options.output.c_str());
    return 0;
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
    auto given = std::make_shared<RenderArguments>();
    CLI::App* command = app.add_subcommand("render", "Paint a raster into a PNG picture");
    command->add_option("PATH", given->path, "The raster to paint");
    command->add_option("-o", given->output, "The PNG picture to write")->type_name("OUT.png");
    command->add_option("--width", given->width, "The picture's width in pixels")->type_name("W");
    command->add_flag("--classes", given->classes, "Paint the raster's class codes");
    command->add_option("--colours", given->coloursFile, "Class colours, 'code #RRGGBB' lines")
        ->type_name("FILE");
    command->add_option("--mask", given->mask, "Paint only where MASKPATH holds VALUE")
        ->type_name("MASKPATH=VALUE");
    command->add_option("--highlight", given->highlight, "Values painted in the highlight colour")
        ->type_name("V1,V2,...");
    command->add_option("--overlay", given->overlays, "A vector overlay, optionally coloured")
        ->type_name("VECTOR[=#RRGGBB]")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    SetCommandRun(command, [given] { return RunRender(*given); });
}

}  // namespace tessella::cli
