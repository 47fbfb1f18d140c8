// tessella overlay VECTOR [--layer NAME] [--value FIELD] [--name FIELD] [--json]:
// the points and paths of a vector overlay as the engine reads them.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "common/commands.h"
#include "common/json_output.h"
#include "common/layer_open.h"
#include "maps/vector_copy.h"
#include "overlay/vector_layers.h"
#include "tessella.h"

namespace tessella::cli {

using maps::CopyVector;
using maps::VectorCopy;

namespace {

// Lists the points and paths of one layer of a vector dataset, as text or JSON. RunOverlay first
// checks the layer and field names through ReadVectorLayers, then has CopyVector prepare the
// layer, and opens that copy with the engine. Points and paths are gathered into plain vectors
// before anything goes to stdout, so a failure along the way leaves stdout empty. Exit code 2
// stands for a layer or field the data lacks, 1 for data that cannot be opened or copied.
constexpr const char* kLabel = "tessella overlay";

struct OverlayOptions {
    std::string path;
    std::string layer;
    // Empty means not asked for: the field check skips it, the engine gets a null pointer and the
    // JSON says null. The same holds for nameField.
    std::string valueField;
    std::string nameField;
    bool json = false;
};

struct PointRead {
    double x, y, value;
    std::string name;
};

struct PathRead {
    std::vector<std::pair<double, double>> vertices;
};

// The reported length includes one closing byte that is not part of the name: a length of 6 gives
// a name of 5 characters. A length of 0 skips the resize, because size() - 1 would wrap round to a
// huge number.
std::string NameOf(OverlayPoint* p) {
    std::string name(static_cast<std::size_t>(GetOverlayPointNameLength(p)), '\0');
    GetOverlayPointName(p, name.data());
    if (!name.empty()) name.resize(name.size() - 1);
    return name;
}

void PrintText(const OverlayOptions& options, const std::vector<PointRead>& points,
               const std::vector<PathRead>& paths) {
    std::printf("%s\npoints: %zu\n", options.path.c_str(), points.size());
    for (const PointRead& p : points) {
        // Ten significant digits: 500000.123456 prints as 500000.1235. The JSON form is built from
        // the unrounded doubles instead.
        std::printf("  x %.10g  y %.10g  value %.10g", p.x, p.y, p.value);
        if (!options.nameField.empty()) std::printf("  name \"%s\"", p.name.c_str());
        std::printf("\n");
    }
    std::printf("paths: %zu\n", paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& v = paths[i].vertices;
        std::printf("  path %zu: %zu vertices", i, v.size());
        // Only the two ends of a path are shown, and the JSON form has every vertex. The check is
        // needed because front() and back() must not be called on an empty vector.
        if (!v.empty())
            std::printf(", from %.10g %.10g to %.10g %.10g", v.front().first, v.front().second,
                        v.back().first, v.back().second);
        std::printf("\n");
    }
}

nlohmann::json Json(const OverlayOptions& options, const std::string& layer,
                    const std::vector<PointRead>& points, const std::vector<PathRead>& paths) {
    using nlohmann::json;
    // The layer is the one really read, so the engine's choice is named here even when --layer was
    // not given.
    json out = {{"path", options.path}, {"layer", layer}};
    out["valueField"] = options.valueField.empty() ? json(nullptr) : json(options.valueField);
    out["nameField"] = options.nameField.empty() ? json(nullptr) : json(options.nameField);
    // Made as an array from the start, so that an overlay without points gives [] and not null.
    // The lists of paths and vertices follow the same rule.
    json pointList = json::array();
    for (const PointRead& p : points) {
        json point = {{"x", p.x}, {"y", p.y}, {"value", p.value}};
        if (!options.nameField.empty()) point["name"] = p.name;
        pointList.push_back(point);
    }
    json pathList = json::array();
    for (const PathRead& p : paths) {
        json vertices = json::array();
        for (const auto& [x, y] : p.vertices)
            vertices.push_back({x, y});
        pathList.push_back({{"vertexCount", p.vertices.size()}, {"vertices", vertices}});
    }
    out["points"] = pointList;
    out["paths"] = pathList;
    return out;
}

int RunOverlay(const OverlayOptions& options) {
    const VectorLayers layers = ReadVectorLayers(options.path, options.layer);
    if (!layers.opened) {
        std::fprintf(stderr, "%s: cannot open %s as a vector dataset%s%s\n", kLabel,
                     options.path.c_str(), layers.gdalMessage.empty() ? "" : ": ",
                     layers.gdalMessage.c_str());
        return 1;
    }
    // With --layer given, an empty layers.read means that no layer matched. The message lists the
    // names there are.
    if (!options.layer.empty() && layers.read.empty()) {
        std::fprintf(stderr, "%s: no layer '%s' in %s; its layers: %s\n", kLabel,
                     options.layer.c_str(), options.path.c_str(), ListNames(layers.layers).c_str());
        return 2;
    }
    // Checked before the copy is made, and the first missing field ends the run. HasField ignores
    // case, so HEIGHT is accepted for a field called height.
    for (const std::string* field : {&options.valueField, &options.nameField}) {
        if (field->empty() || HasField(layers, *field)) continue;
        std::fprintf(stderr, "%s: no field '%s' in layer '%s' of %s; its fields: %s\n", kLabel,
                     field->c_str(), layers.read.c_str(), options.path.c_str(),
                     ListNames(layers.fields).c_str());
        return 2;
    }
    // Goes to stderr and does not stop the run, so JSON on stdout stays readable by a program.
    if (options.layer.empty() && layers.layers.size() > 1)
        std::fprintf(stderr,
                     "%s: warning: %s has %zu layers; layer '%s' is read (choose one with "
                     "--layer NAME)\n",
                     kLabel, options.path.c_str(), layers.layers.size(), layers.read.c_str());

    // The engine reads one layer of a dataset and one part of each feature:
    // the layer read is handed to it as a dataset of its own with its
    // multi-part features split, as a picture's overlays are, so what is
    // listed here is what render draws.
    VectorCopy copy;
    std::string error;
    // A copy that succeeds but holds no layer counts as a failure too. It may come without a
    // reason, so one is filled in below; this check also makes the call to front() valid.
    if (!CopyVector(options.path, layers.read, "", copy, error) || copy.layers().empty()) {
        if (error.empty()) error = "no layer to read in " + options.path;
        std::fprintf(stderr, "%s: %s\n", kLabel, error.c_str());
        return 1;
    }
    // The engine opens the copy's path, while messages and output keep the path the user gave.
    const std::string enginePath = copy.layers().front().path;
    Overlay* overlay = OpenOverlay(enginePath.c_str());
    if (!overlay) {
        std::fprintf(
            stderr, "%s: %s\n", kLabel,
            WithEngineReason("cannot open " + options.path + " as a vector dataset").c_str());
        return 1;
    }
    // The first read decides the fields for good.
    std::vector<PointRead> points;
    // Each point is copied into a PointRead before p moves on to the next one. An overlay without
    // points gives a null first pointer and leaves the list empty.
    for (OverlayPoint* p = FirstOverlayPoint(
             overlay, options.valueField.empty() ? nullptr : options.valueField.c_str(),
             options.nameField.empty() ? nullptr : options.nameField.c_str());
         p; p = NextOverlayPoint(p))
        points.push_back(
            {GetOverlayPointX(p), GetOverlayPointY(p), GetOverlayPointData(p), NameOf(p)});
    std::vector<PathRead> paths;
    for (OverlayPath* p = FirstOverlayPath(overlay); p; p = NextOverlayPath(p)) {
        PathRead path;
        const int32_t count = GetOverlayPathCount(p);
        for (int32_t i = 0; i < count; ++i)
            path.vertices.emplace_back(GetOverlayPathPointX(p, i), GetOverlayPathPointY(p, i));
        paths.push_back(std::move(path));
    }
    if (options.json)
        PrintJson(stdout, Json(options, layers.read, points, paths), true);
    else
        PrintText(options, points, paths);
    return 0;
}

}  // namespace

void AddOverlayCommand(CLI::App& app) {
    auto options = std::make_shared<OverlayOptions>();
    CLI::App* command = app.add_subcommand("overlay", "The points and paths of a vector overlay");
    command->add_option("VECTOR", options->path, "The vector dataset to read")->required();
    command->add_option("--layer", options->layer, "The layer to read (default: the engine's)")
        ->type_name("NAME");
    command->add_option("--value", options->valueField, "The field giving each point's value")
        ->type_name("FIELD");
    command->add_option("--name", options->nameField, "The field giving each point's name")
        ->type_name("FIELD");
    command->add_flag("--json", options->json, "Write the points and paths as JSON");
    // Capturing the shared pointer by value keeps the options alive until the command runs. The
    // command itself is not captured, since RunOverlay reports its errors under kLabel and not
    // through UsageError.
    SetCommandRun(command, [options] { return RunOverlay(*options); });
}

}  // namespace tessella::cli
