// Demo step: pictures of the sample through the display bitmap, with the
// vector overlay the demo writes, and a listing of the overlay's points.
#include <cstdio>
#include <string>

#include "demo/demo_steps.h"
#include "demo/demo_vectors.h"
#include "render/map_painter.h"
#include "tessella.h"

namespace tessella::cli {

namespace {

void ListPoints(const std::string& path) {
    Overlay* overlay = OpenOverlay(path.c_str());
    if (!overlay) return;
    std::printf("points of %s (value from 'height', name from 'name'):\n", path.c_str());
    for (OverlayPoint* p = FirstOverlayPoint(overlay, "height", "name"); p;
         p = NextOverlayPoint(p)) {
        std::string name(static_cast<std::size_t>(GetOverlayPointNameLength(p)), '\0');
        GetOverlayPointName(p, name.data());
        std::printf("  %-12s x %.1f  y %.1f  height %.0f\n", name.c_str(), GetOverlayPointX(p),
                    GetOverlayPointY(p), GetOverlayPointData(p));
    }
    int paths = 0;
    for (OverlayPath* p = FirstOverlayPath(overlay); p; p = NextOverlayPath(p))
        ++paths;
    std::printf("  %d paths (polygon outlines)\n", paths);
}

}  // namespace

bool DemoDisplay(DemoSample& sample) {
    const std::string contours = sample.dir + "/contours.shp";
    const std::string features = sample.dir + "/features.gpkg";
    if (!WriteSampleContours(contours) || !WriteSampleFeatures(features)) return false;
    ListPoints(features);

    // The program's defaults choose each picture: a ramp for the elevation,
    // class colours for the class raster; points show as labelled markers.
    MapRequest elevation;
    elevation.path = sample.elevationTif;
    elevation.output = sample.dir + "/elevation.png";
    elevation.width = 640;
    elevation.overlays = {{contours, "", Rgba{0x8B, 0x45, 0x13, 255}},
                          {features, "", Rgba{0x00, 0x40, 0xC0, 255}}};
    elevation.labelField = "name";
    elevation.legend = true;

    MapRequest terrain = elevation;
    terrain.output = sample.dir + "/elevation_terrain.png";
    terrain.ramp = "terrain";
    terrain.legend = false;

    MapRequest classes;
    classes.path = sample.classesTif;
    classes.output = sample.dir + "/classes.png";
    classes.width = 640;
    classes.overlays = {{features, "", Rgba{0, 0, 0, 255}}};
    classes.labelField = "name";
    classes.legend = true;

    MapRequest highlighted = classes;
    highlighted.output = sample.dir + "/classes_highlight.png";
    highlighted.highlight = {3.0f, 4.0f};
    highlighted.legend = false;

    for (const MapRequest* request : {&elevation, &terrain, &classes, &highlighted}) {
        MapReport report;
        std::string error;
        if (!PaintMap(*request, report, error)) {
            std::fprintf(stderr, "tessella demo: %s\n", error.c_str());
            return false;
        }
        for (const std::string& written : report.written)
            std::printf("picture: %s\n", written.c_str());
    }
    return true;
}

}  // namespace tessella::cli
