// tessella render PATH -o OUT.png|.jpg|.webp [options]: the raster painted as
// a picture a person can read, with its overlays, point markers and legend,
// by the picture library; this command hands it the options and reports.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/commands.h"
#include "common/layer_open.h"
#include "common/map_report.h"
#include "common/progress.h"
#include "convert/band_source.h"
#include "tessella_maps.h"

namespace tessella::cli {

namespace {

// The command line as parsed, before any of it is judged. A width or band of 0 and an empty plain
// string mean "not given"; the std::optional fields also tell an option given with empty text from
// one left out.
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
    std::optional<std::string> bands;
    bool hillshade = false;
    bool multidirectional = false;
    std::optional<std::string> azimuth, altitude, zFactor, scale;
    std::optional<std::string> nodataColour;
    bool checkerboard = false;
    std::vector<std::string> overlays;
    std::string labels;
    std::string labelPriority;
    bool legend = false;
    bool worldFile = false;
    std::optional<std::string> mask;
    std::optional<std::string> highlight;
    bool timings = false;
};

// Frees the request on every way out.
struct MapCloser {
    void operator()(TessellaMap* map) const { TessellaMapDispose(map); }
};
using MapPtr = std::unique_ptr<TessellaMap, MapCloser>;

// The options as the picture library reads them, in the order given on the
// command line's own reading; flags only when set.
std::vector<std::pair<std::string, std::string>> MapOptions(const RenderArguments& given) {
    // Path, band and timings are absent on purpose: RunRender sets the first two once the source
    // is prepared, and timings concerns this command's own messages, not the picture.
    std::vector<std::pair<std::string, std::string>> options = {{"output", given.output}};
    if (given.width > 0) options.emplace_back("width", std::to_string(given.width));
    const std::pair<const char*, bool> flags[] = {
        {"classes", given.classes},     {"continuous", given.continuous},
        {"exact", given.exact},         {"checkerboard", given.checkerboard},
        {"legend", given.legend},       {"world-file", given.worldFile},
        {"hillshade", given.hillshade}, {"multidirectional", given.multidirectional}};
    for (const auto& [name, set] : flags)
        if (set) options.emplace_back(name, "1");
    const std::pair<const char*, std::string> texts[] = {{"ramp", given.ramp},
                                                         {"colours", given.coloursFile},
                                                         {"labels", given.labels},
                                                         {"label-priority", given.labelPriority}};
    for (const auto& [name, text] : texts)
        if (!text.empty()) options.emplace_back(name, text);
    // Pointers avoid copying the optionals; in the loop the first star reaches the optional and
    // the second its text. An empty text that was given is still passed on, unlike the plain
    // strings above, so the library gets to judge it.
    const std::pair<const char*, const std::optional<std::string>*> optional[] = {
        {"range", &given.range},      {"stretch", &given.stretch},
        {"bands", &given.bands},      {"nodata-colour", &given.nodataColour},
        {"mask", &given.mask},        {"highlight", &given.highlight},
        {"azimuth", &given.azimuth},  {"altitude", &given.altitude},
        {"z-factor", &given.zFactor}, {"scale", &given.scale}};
    for (const auto& [name, text] : optional)
        if (*text) options.emplace_back(name, **text);
    // Each overlay becomes its own entry under the same name, in command-line order: two --overlay
    // options give two "overlay" pairs. A map keyed by name would keep just one of them.
    for (const std::string& overlay : given.overlays)
        options.emplace_back("overlay", overlay);
    return options;
}

void ShowProgress(double fraction, void* user) {
    // user is the address of the std::optional<Progress> in RunRender; the cast has to name that
    // same type.
    auto& progress = *static_cast<std::optional<Progress>*>(user);
    // Shown from the first report on: the library reports only for
    // pictures large enough to take a while.
    if (!progress) progress.emplace(true);
    progress->Update(fraction);
}

// What the command says of a painted picture. On success it is composed
// before the picture is put in place (TessellaMapSetBeforeCommit): once the
// files are there the run has succeeded, and nothing after may fail.
struct RenderMessages {
    // The three pointers are borrowed from RunRender's locals, which have to outlive the paint
    // because the callback reads through them.
    TessellaMap* map = nullptr;
    const RenderArguments* given = nullptr;
    const BandSource* source = nullptr;
    std::string warnings;  // for stderr, before the report
    std::string report;    // for stdout
    std::string timings;   // for stderr, after the report
    bool failed = false;   // composing them ran out of memory
};

// status: the paint's; a request that makes no sense has no band to warn of.
std::string Warnings(const RenderMessages& m, int32_t status) {
    // Called with status 0 from the callback on the way to success, and with the paint's own
    // status after a failure. The library's warnings are added in both cases; just the band
    // warning depends on the status.
    std::string text;
    // A composite shows several bands: only a single-band picture warns
    // about the bands it leaves out.
    if (status != 2 && !m.given->bands && MapReportItem(m.map, "kind") != "composite" &&
        !m.source->BandWarning().empty())
        text += "tessella render: warning: " + m.source->BandWarning() + "\n";
    for (const std::string& warning : MapReportLines(m.map, "warnings"))
        text += "tessella render: warning: " + warning + "\n";
    return text;
}

std::string Report(TessellaMap* map, const std::string& output) {
    std::string text = "wrote " + output + " (" + MapReportItem(map, "width") + " x " +
                       MapReportItem(map, "height") + ", " + MapReportItem(map, "kind") + ": " +
                       MapReportItem(map, "reason") + ")\n";
    const std::vector<std::string> written = MapReportLines(map, "written");
    // Starts at 1 because the opening line has already named the picture. With a picture and a
    // world file in the list, one more "wrote" line follows; an empty list adds nothing.
    for (std::size_t i = 1; i < written.size(); ++i)
        text += "wrote " + written[i] + "\n";
    return text;
}

std::string Timings(TessellaMap* map) {
    // The seconds are the library's own texts, copied without reformatting. A preview item other
    // than "1", also an empty one, reads as "whole grid".
    return "timings: reading " + MapReportItem(map, "read-seconds") + " s (" +
           (MapReportItem(map, "preview") == "1" ? "preview" : "whole grid") + "), painting " +
           MapReportItem(map, "paint-seconds") + " s, writing " +
           MapReportItem(map, "encode-seconds") + " s\n";
}

// The library calls this with the RenderMessages given to TessellaMapSetBeforeCommit; 1 lets the
// picture be put in place and 0 refuses it. The catch keeps any exception from passing through the
// library's code, and failed lets RunRender tell this refusal from an error of the paint.
int32_t ComposeMessages(void* user) {
    RenderMessages& m = *static_cast<RenderMessages*>(user);
    try {
        m.warnings = Warnings(m, 0);
        m.report = Report(m.map, m.given->output);
        if (m.given->timings) m.timings = Timings(m.map);
        return 1;
    } catch (...) {
        m.failed = true;
        return 0;
    }
}

// Works in a fixed order: options, source, callbacks, paint, messages. Bad options therefore end
// the run before the raster is opened, and the map pointer frees the request on each return.
int RunRender(const CLI::App& command, const RenderArguments& given) {
    MapPtr map(TessellaMapCreate());
    if (!map) {
        std::fprintf(stderr, "tessella render: out of memory\n");
        return 1;
    }
    // The library checks each option as it is set, and its failure text is read while the map is
    // still alive. The first refused option ends the run as a usage error.
    for (const auto& [name, value] : MapOptions(given))
        if (!TessellaMapSetOption(map.get(), name.c_str(), value.c_str()))
            return UsageError(command, TessellaMapGetFailure(map.get()));

    // The parser accepts both options together, so the clash is caught here; band 0 means --band
    // was not given.
    if (given.band > 0 && given.bands)
        return UsageError(command, "--band and --bands exclude each other");
    // --band and subdatasets as every command that reads a raster has them.
    BandSource source;
    std::string error;
    maps::DatasetPtr opened;
    // A status other than 0 becomes the exit code as it is. The dataset handed back through opened
    // stays owned by this function.
    if (const int status = source.Prepare(given.path, given.band, error, &opened)) {
        std::fprintf(stderr, "tessella render: %s\n", error.c_str());
        return status;
    }
    // The picture reads the dataset opened for the file's facts, and the
    // engine opens band N itself: two openings of the file in all.
    TessellaMapSetOption(map.get(), "path", source.Path().c_str());
    // The library gets a bare pointer while opened keeps the ownership, so opened has to live
    // until the paint is over.
    TessellaMapSetSourceDataset(map.get(), opened.get());
    // Band 1 is not passed on, even when asked for by number: --band 1 sets nothing here, while
    // --band 3 sets "band" to "3".
    if (source.BandChosen() && source.Band() > 1)
        TessellaMapSetOption(map.get(), "band", std::to_string(source.Band()).c_str());

    // Empty until ShowProgress gets its first report. The library holds its address during the
    // paint, so it has to stay in this scope.
    std::optional<Progress> progress;
    TessellaMapSetProgress(map.get(), ShowProgress, &progress);
    RenderMessages messages;
    messages.map = map.get();
    messages.given = &given;
    messages.source = &source;
    TessellaMapSetBeforeCommit(map.get(), ComposeMessages, &messages);
    // 0 means the picture is in place and 2 that the request makes no sense; other values are
    // failures of the run. ComposeMessages runs inside this call.
    const int32_t status = TessellaMapPaint(map.get());
    // A bar is completed just for a picture that was finished, and just if one was ever shown. The
    // reset then destroys it before any message is printed, on success and failure alike.
    if (status == 0 && progress) progress->Done();
    progress.reset();
    if (status == 0) {
        // Writes nothing but texts composed before the commit, so no memory is needed any more.
        // Without --timings the last string is empty and prints nothing.
        std::fputs(messages.warnings.c_str(), stderr);
        std::fputs(messages.report.c_str(), stdout);
        std::fputs(messages.timings.c_str(), stderr);
        return 0;
    }
    // Tested before the general failure: the paint stopped because the callback refused, so memory
    // is the cause to name. The message goes straight to stderr without building a string.
    if (messages.failed) {
        std::fprintf(stderr, "tessella render: out of memory; %s was left as it was\n",
                     given.output.c_str());
        return 1;
    }
    // Composed afresh, since a paint that failed early did not reach the callback. Passing the
    // real status keeps the band warning out when the request itself was at fault.
    std::fputs(Warnings(messages, status).c_str(), stderr);
    if (status == 2) return UsageError(command, TessellaMapGetFailure(map.get()));
    std::fprintf(stderr, "tessella render: %s\n", TessellaMapGetFailure(map.get()));
    return 1;
}

// The picture and how its values are read.
void AddPictureOptions(CLI::App* command, RenderArguments* given) {
    // The options in these helpers write into fields of given when the command line is parsed,
    // which happens after the helper has returned; given has to stay alive until then.
    command
        ->add_option("-o", given->output,
                     "The picture to write: .png, .jpg, .jpeg, .webp, or .tif for an RGBA GeoTIFF "
                     "in the raster's system")
        ->type_name("OUT")
        ->required();
    // The check refuses 0 and negative widths while parsing, which leaves 0 in the field free to
    // mean that no width was asked for.
    command
        ->add_option("--width", given->width,
                     "The picture's width in pixels (default: the raster's); a smaller picture "
                     "reads only what it shows")
        ->type_name("W")
        ->check(CLI::Range(1, TESSELLA_MAPS_MAX_SIDE));
    AddBandOption(*command, given->band);
    command->add_flag("--classes", given->classes,
                      "Paint every distinct value as a class (default where the band has a "
                      "colour table, category names or a thematic attribute table, or few whole "
                      "codes in patches)");
    command->add_flag("--continuous", given->continuous,
                      "Paint values through a ramp (also what --hillshade, --ramp, --stretch and "
                      "--range ask for)");
    command->add_flag("--exact", given->exact,
                      "Read every cell through the engine, also for a small picture");
}

// How values become colours.
void AddColourOptions(CLI::App* command, RenderArguments* given) {
    // No list of names is checked here: the text goes to the library as typed, and a name it
    // refuses comes back as its failure text.
    command->add_option("--ramp", given->ramp, "A named ramp: grey (default), terrain, viridis")
        ->type_name("NAME");
    command
        ->add_option("--colours", given->coloursFile,
                     "Colours in the colour-relief text format: 'value R G B [A]' lines, "
                     "'nv' for missing cells, values may be percentages of the range ('50%')")
        ->type_name("FILE");
    command->add_option("--range", given->range, "The values the ramp spans")->type_name("MIN,MAX");
    // The value is one argument even where it holds a space, so a shell needs quotes around it:
    // --stretch "stddev 2".
    command
        ->add_option("--stretch", given->stretch,
                     "How values spread over the ramp or each colour: minmax (the default of a "
                     "single band: no value is clipped; a band with a few far-off cells looks "
                     "dark, give it 2,98), a cumulative cut LOW,HIGH in percent (2,98: the "
                     "default of colour imagery), or 'stddev N' (the mean give or take N "
                     "deviations)")
        ->type_name("minmax|LOW,HIGH|stddev N");
    // The three numbers stay one text, such as "4,3,2", and are not split in this command. Being
    // an optional, its mere presence marks a composite request in RunRender and Warnings.
    command
        ->add_option("--bands", given->bands,
                     "Paint these three bands as red, green and blue, each stretched on its own "
                     "(a raster with red, green and blue bands is painted so by default)")
        ->type_name("R,G,B");
    command
        ->add_option("--nodata-colour", given->nodataColour,
                     "Paint missing cells in this colour (default: transparent)")
        ->type_name("#RRGGBB");
    command->add_flag("--checkerboard", given->checkerboard,
                      "Missing cells as the engine's grey checkerboard");
}

// Vector overlays and their labels.
void AddOverlayOptions(CLI::App* command, RenderArguments* given) {
    // A vector option in CLI11 would otherwise take the arguments that follow it: in "--overlay
    // roads.gpkg dem.tif" the raster would end up as a second overlay. With one value per use,
    // TakeAll gathers the repeated options.
    command
        ->add_option("--overlay", given->overlays,
                     "A vector overlay, reprojected to the raster's system; points as markers")
        ->type_name("PATH[:LAYER][=#RRGGBB]")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_option("--labels", given->labels, "Label overlay points by this field")
        ->type_name("FIELD");
    command
        ->add_option("--label-priority", given->labelPriority,
                     "Where labels collide, those with higher values of this field are kept")
        ->type_name("FIELD");
}

// Shaded relief.
void AddReliefOptions(CLI::App* command, RenderArguments* given) {
    // The parser ties none of the relief options to another, so --azimuth without --hillshade gets
    // through here and is left to the library.
    command->add_flag(
        "--hillshade", given->hillshade,
        "Shade the relief: alone as greys, or under --ramp/--colours (shaded relief)");
    // Kept as text and sent just when given. The defaults named in these help texts are not set
    // here, so they have to agree with what the library does by itself.
    command->add_option("--azimuth", given->azimuth, "The light's azimuth, degrees (default 315)")
        ->type_name("DEG");
    command
        ->add_option("--altitude", given->altitude,
                     "The light's altitude above the horizon, 0 to 90 degrees (default 45)")
        ->type_name("DEG");
    command->add_option("--z-factor", given->zFactor, "Vertical exaggeration (default 1)")
        ->type_name("Z");
    // The 111120 in the help is 60 nautical miles of 1852 m, one degree of latitude: a step of
    // 0.001 degrees then counts as 111.12 m against heights in metres.
    command
        ->add_option("--scale", given->scale,
                     "Ground units per map unit: 111120 for a raster in degrees with heights "
                     "in metres (default 1)")
        ->type_name("S");
    command->add_flag("--multidirectional", given->multidirectional,
                      "Light from 225, 270, 315 and 360 degrees, weighted by the slopes' aspect");
}

// What is written beside the picture, and what is told.
void AddFileOptions(CLI::App* command, RenderArguments* given) {
    // The extra files are not announced from this flag; Report names them from the library's list
    // of what was written.
    command->add_flag("--world-file", given->worldFile,
                      "Also write a world file (.pgw, .jgw, .wpw) and OUT.aux.xml with the "
                      "raster's coordinate system, so GIS tools put the picture back on the map");
    command->add_flag("--legend", given->legend,
                      "Also write OUT_legend.png: the ramp with its end values, or the classes");
    // Path and value travel to the library as one text, without being split at the equals sign
    // here.
    command->add_option("--mask", given->mask, "Paint only where MASKPATH holds VALUE")
        ->type_name("MASKPATH=VALUE");
    command->add_option("--highlight", given->highlight, "Values that keep their colour")
        ->type_name("V1,V2,...");
    // Has no entry in MapOptions; ComposeMessages reads it to decide whether the timings line is
    // composed.
    command->add_flag("--timings", given->timings,
                      "Print the time spent reading, painting and writing");
}
}  // namespace

// Only registers the command and returns; painting starts later, when the callback set at the end
// is run.
void AddRenderCommand(CLI::App& app) {
    // Shared because this function returns before the command line is parsed. The copy captured by
    // the callback keeps the struct alive, and with it the fields the options write into through
    // the bare pointers.
    auto given = std::make_shared<RenderArguments>();
    CLI::App* command = app.add_subcommand("render", "Paint a raster into a picture");
    command->add_option("PATH", given->path, "The raster to paint")->required();
    AddPictureOptions(command, given.get());
    AddColourOptions(command, given.get());
    AddOverlayOptions(command, given.get());
    AddReliefOptions(command, given.get());
    AddFileOptions(command, given.get());
    // command is captured as a pointer because app owns the subcommand; RunRender needs it for its
    // usage errors. The arguments are dereferenced when the callback runs, so it sees the parsed
    // values.
    SetCommandRun(command, [command, given] { return RunRender(*command, *given); });
}

}  // namespace tessella::cli
