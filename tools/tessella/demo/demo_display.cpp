// Demo step: pictures of the sample through the display bitmap, with the
// vector overlay the demo writes, and a listing of the overlay's points.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/map_report.h"
#include "demo/demo_steps.h"
#include "demo/demo_vectors.h"
#include "tessella.h"
#include "tessella_maps.h"

namespace tessella::cli {

namespace {

void ListPoints(const std::string& path) {
    Overlay* overlay = OpenOverlay(path.c_str());
    if (!overlay) return;
    std::printf("points of %s (value from 'height', name from 'name'):\n", path.c_str());
    for (OverlayPoint* p = FirstOverlayPoint(overlay, "height", "name"); p;
         p = NextOverlayPoint(p)) {
        // The name takes two calls: the first gives the length to size the buffer, the second
        // fills it.
        std::string name(static_cast<std::size_t>(GetOverlayPointNameLength(p)), '\0');
        GetOverlayPointName(p, name.data());
        std::printf("  %-12s x %.1f  y %.1f  height %.0f\n", name.c_str(), GetOverlayPointX(p),
                    GetOverlayPointY(p), GetOverlayPointData(p));
    }
    int paths = 0;
    // Paths form a chain separate from the points, and are counted by walking it to the end.
    for (OverlayPath* p = FirstOverlayPath(overlay); p; p = NextOverlayPath(p))
        ++paths;
    std::printf("  %d paths (polygon outlines)\n", paths);
}

// One picture through the picture library, as `render` paints it.
bool PaintPicture(const std::vector<std::pair<std::string, std::string>>& options) {
    // The map is released on every return below. If creation fails, the pointer is null and the
    // disposer is not called.
    std::unique_ptr<TessellaMap, void (*)(TessellaMap*)> map(TessellaMapCreate(),
                                                             TessellaMapDispose);
    bool ready = map != nullptr;
    // The options are set in list order and a name may occur twice, as "overlay" does, which is
    // why they come as pairs in a vector and not as a std::map.
    for (const auto& [name, value] : options)
        ready = ready && TessellaMapSetOption(map.get(), name.c_str(), value.c_str());
    // Setting an option reports success as true, but painting reports it as 0.
    if (!ready || TessellaMapPaint(map.get()) != 0) {
        // A null map has no failure text to ask for, so the message is a fixed one.
        std::fprintf(stderr, "tessella demo: %s\n",
                     map ? TessellaMapGetFailure(map.get()) : "out of memory");
        return false;
    }
    for (const std::string& written : MapReportLines(map.get(), "written"))
        std::printf("picture: %s\n", written.c_str());
    return true;
}

}  // namespace

// Takes the raster paths that DemoLayers stored in the sample, so it has to run after that step.
bool DemoDisplay(DemoSample& sample) {
    const std::string contours = sample.dir + "/contours.shp";
    const std::string features = sample.dir + "/features.gpkg";
    // Both vector files must exist before the listing and the pictures, which open them by path.
    if (!WriteSampleContours(contours) || !WriteSampleFeatures(features)) return false;
    ListPoints(features);

    // The program's defaults choose each picture: a ramp for the elevation,
    // class colours for the class raster; points show as labelled markers.
    using Options = std::vector<std::pair<std::string, std::string>>;
    // A shared base without an output; each picture copies it and appends its own entries. An
    // overlay value joins the file's path and its colour with an equals sign.
    const Options elevation = {{"path", sample.elevationTif},
                               {"width", "640"},
                               {"overlay", contours + "=#8B4513"},
                               {"overlay", features + "=#0040C0"},
                               {"labels", "name"}};
    Options withLegend = elevation;
    withLegend.emplace_back("output", sample.dir + "/elevation.png");
    withLegend.emplace_back("legend", "1");
    // Copied from the base and not from withLegend, so this picture gets neither the legend nor
    // the other output path.
    Options terrain = elevation;
    terrain.emplace_back("output", sample.dir + "/elevation_terrain.png");
    terrain.emplace_back("ramp", "terrain");
    // The class pictures leave out the contours and draw only the features.
    const Options classes = {{"path", sample.classesTif},
                             {"width", "640"},
                             {"overlay", features + "=#000000"},
                             {"labels", "name"}};
    Options classesWithLegend = classes;
    classesWithLegend.emplace_back("output", sample.dir + "/classes.png");
    classesWithLegend.emplace_back("legend", "1");
    Options highlighted = classes;
    highlighted.emplace_back("output", sample.dir + "/classes_highlight.png");
    // One option carries both class codes, separated by a comma.
    highlighted.emplace_back("highlight", "3,4");

    // The list holds pointers, since an initializer list of Options would copy each vector. The
    // first picture that fails ends the step.
    for (const Options* options : {&withLegend, &terrain, &classesWithLegend, &highlighted})
        if (!PaintPicture(*options)) return false;
    return true;
}

}  // namespace tessella::cli
