// tessella render PATH -o OUT.png|.jpg|.webp [options]: the raster painted as
// a picture a person can read, with its overlays, point markers and legend.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>

#include "common/commands.h"
#include "common/layer_open.h"
#include "common/progress.h"
#include "render/map_painter.h"

namespace tessella::cli {

namespace {

// Numbers are read in the "C" convention whatever the locale.
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool ParsePair(const std::string& text, double& first, double& second) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && ParseNumber(text.substr(0, comma), first) &&
           ParseNumber(text.substr(comma + 1), second);
}

bool ParseList(const std::string& text, std::vector<float>& values) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        float value = 0.0f;
        if (!ParseNumber(text.substr(start, comma - start), value)) return false;
        values.push_back(value);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// PATH[:LAYER][=#RRGGBB]. A path that exists as given is taken whole, so
// names holding ':' or '=' still work; otherwise ":LAYER" is split off the
// end when what stands before it exists.
bool ParseOverlay(const std::string& text, OverlayRequest& overlay) {
    std::string rest = text;
    const std::size_t hash = rest.rfind("=#");
    if (hash != std::string::npos && !Exists(rest)) {
        const std::optional<Rgba> colour = ParseHexRgb(rest.substr(hash + 1));
        if (!colour) return false;
        overlay.colour = colour;
        rest.resize(hash);
    }
    const std::size_t colon = rest.rfind(':');
    if (!Exists(rest) && colon != std::string::npos && colon > 0 && Exists(rest.substr(0, colon))) {
        overlay.layer = rest.substr(colon + 1);
        rest.resize(colon);
    }
    overlay.path = rest;
    return !overlay.path.empty();
}

struct RenderArguments {
    std::string path;
    int band = 0;
    std::string output;
    int32_t width = 0;
    bool classes = false;
    bool continuous = false;
    bool exact = false;
    std::string ramp;
    std::string coloursFile;
    std::optional<std::string> range;
    std::optional<std::string> stretch;
    std::optional<std::string> nodataColour;
    bool checkerboard = false;
    std::vector<std::string> overlays;
    std::string labels;
    bool legend = false;
    std::optional<std::string> mask;
    std::optional<std::string> highlight;
    bool timings = false;
};

int RunRender(const CLI::App& command, const RenderArguments& given) {
    MapRequest request;
    request.path = given.path;
    request.output = given.output;
    request.width = given.width;
    request.forceClasses = given.classes;
    request.forceContinuous = given.continuous;
    request.exact = given.exact;
    request.ramp = given.ramp;
    request.coloursFile = given.coloursFile;
    request.checkerboard = given.checkerboard;
    request.labelField = given.labels;
    request.legend = given.legend;
    if (!given.ramp.empty() && !given.coloursFile.empty())
        return UsageError(command, "--ramp and --colours exclude each other");
    if (given.range) {
        double low = 0, high = 0;
        if (!ParsePair(*given.range, low, high) || !(low < high))
            return UsageError(command,
                              "--range '" + *given.range + "': expected MIN,MAX with MIN < MAX");
        request.range = {low, high};
    }
    if (given.stretch) {
        double low = 0, high = 0;
        if (!ParsePair(*given.stretch, low, high) || !(0 <= low && low < high && high <= 100))
            return UsageError(command,
                              "--stretch '" + *given.stretch +
                                  "': expected LOW,HIGH percentiles, 0 <= LOW < HIGH <= 100");
        request.stretch = {low, high};
    }
    if (given.range && given.stretch)
        return UsageError(command, "--range and --stretch exclude each other");
    if (given.nodataColour) {
        request.nodataColour = ParseHexRgb(*given.nodataColour);
        if (!request.nodataColour)
            return UsageError(command,
                              "--nodata-colour '" + *given.nodataColour + "': expected #RRGGBB");
    }
    if (given.nodataColour && given.checkerboard)
        return UsageError(command, "--nodata-colour and --checkerboard exclude each other");
    for (const std::string& text : given.overlays) {
        OverlayRequest overlay;
        if (!ParseOverlay(text, overlay))
            return UsageError(command, "--overlay '" + text + "': expected PATH[:LAYER][=#RRGGBB]");
        request.overlays.push_back(overlay);
    }
    if (given.mask) {
        const std::string& text = *given.mask;
        const std::size_t split = text.rfind('=');
        if (split == std::string::npos || split == 0 ||
            !ParseNumber(text.substr(split + 1), request.maskValue))
            return UsageError(command, "--mask '" + text + "': expected MASKPATH=VALUE");
        request.maskPath = text.substr(0, split);
    }
    if (given.highlight && !ParseList(*given.highlight, request.highlight))
        return UsageError(command, "--highlight '" + *given.highlight + "': expected V1,V2,...");

    // --band, subdatasets and the warning about unread bands, as every
    // command that reads a raster has them.
    BandSource source;
    if (const int status = PrepareSource("tessella render", given.path, given.band, source))
        return status;
    request.path = source.EnginePath();
    request.sourceName = given.path;

    MapReport report;
    std::string error;
    bool painted = false;
    {
        // Shown from the first report on: PaintMap reports only for pictures
        // large enough to take a while.
        std::optional<Progress> progress;
        request.progress = [&progress](double fraction) {
            if (!progress) progress.emplace(true);
            progress->Update(fraction);
        };
        try {
            painted = PaintMap(request, report, error);
        } catch (const std::bad_alloc&) {
            error = "out of memory while painting '" + request.path + "'; choose a smaller --width";
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "unexpected failure while painting '" + request.path + "'";
        }
        if (painted && progress) progress->Done();
    }
    for (const std::string& warning : report.warnings)
        std::fprintf(stderr, "tessella render: warning: %s\n", warning.c_str());
    if (!painted) {
        std::fprintf(stderr, "tessella render: %s\n", error.c_str());
        return 1;
    }
    const bool classes = report.choice.kind == PictureKind::Classes;
    std::printf("wrote %s (%d x %d, %s: %s)\n", request.output.c_str(), report.width, report.height,
                classes ? "classes" : "continuous", report.choice.reason.c_str());
    for (std::size_t i = 1; i < report.written.size(); ++i)
        std::printf("wrote %s\n", report.written[i].c_str());
    if (given.timings)
        std::fprintf(stderr, "timings: reading %.3f s (%s), painting %.3f s, writing %.3f s\n",
                     report.readSeconds, report.preview ? "preview" : "whole grid",
                     report.paintSeconds, report.encodeSeconds);
    return 0;
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
    auto given = std::make_shared<RenderArguments>();
    CLI::App* command = app.add_subcommand("render", "Paint a raster into a picture");
    command->add_option("PATH", given->path, "The raster to paint")->required();
    command->add_option("-o", given->output, "The picture to write: .png, .jpg, .jpeg or .webp")
        ->type_name("OUT")
        ->required();
    command
        ->add_option("--width", given->width,
                     "The picture's width in pixels (default: the raster's); a smaller picture "
                     "reads only what it shows")
        ->type_name("W")
        ->check(CLI::Range(1, kMaxPictureSide));
    AddBandOption(*command, given->band);
    command->add_flag("--classes", given->classes, "Paint every distinct value as a class");
    command->add_flag("--continuous", given->continuous, "Paint values through a ramp");
    command->add_flag("--exact", given->exact,
                      "Read every cell through the engine, also for a small picture");
    command->add_option("--ramp", given->ramp, "A named ramp: grey (default), terrain, viridis")
        ->type_name("NAME");
    command
        ->add_option("--colours", given->coloursFile,
                     "Colours in the colour-relief text format: 'value R G B [A]' lines, "
                     "'nv' for missing cells, values may be percentages of the range ('50%')")
        ->type_name("FILE");
    command->add_option("--range", given->range, "The values the ramp spans")->type_name("MIN,MAX");
    command->add_option("--stretch", given->stretch, "The ramp spans these percentiles")
        ->type_name("LOW,HIGH");
    command
        ->add_option("--nodata-colour", given->nodataColour,
                     "Paint missing cells in this colour (default: transparent)")
        ->type_name("#RRGGBB");
    command->add_flag("--checkerboard", given->checkerboard,
                      "Missing cells as the engine's grey checkerboard");
    command
        ->add_option("--overlay", given->overlays,
                     "A vector overlay, reprojected to the raster's system; points as markers")
        ->type_name("PATH[:LAYER][=#RRGGBB]")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_option("--labels", given->labels, "Label overlay points by this field")
        ->type_name("FIELD");
    command->add_flag("--legend", given->legend,
                      "Also write OUT_legend.png: the ramp with its end values, or the classes");
    command->add_option("--mask", given->mask, "Paint only where MASKPATH holds VALUE")
        ->type_name("MASKPATH=VALUE");
    command->add_option("--highlight", given->highlight, "Values that keep their colour")
        ->type_name("V1,V2,...");
    command->add_flag("--timings", given->timings,
                      "Print the time spent reading, painting and writing");
    SetCommandRun(command, [command, given] { return RunRender(*command, *given); });
}

}  // namespace tessella::cli
