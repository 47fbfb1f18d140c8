// Markers: a filled disc of radius 3 in a ring of radius 4, opaque.
#include "maps/point_markers.h"

#include "maps/label_layout.h"

#include <cmath>

namespace tessella::maps {

namespace {

// Clips pixel by pixel, so a marker across the picture's edge keeps its inside part; the colour's
// own opacity is ignored.
void Put(const PixelArea& area, int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= area.width || y >= area.height) return;
    uint8_t* p = area.pixels + static_cast<std::size_t>(y) * area.stride + 4 * x;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = 255;
}

}  // namespace

bool PointPixel(const MapFrame& frame, double x, double y, int& column, int& row) {
    // The engine maps with the frame rounded to single precision.
    const double ox = static_cast<float>(frame.originX), oy = static_cast<float>(frame.originY);
    const double cx = static_cast<float>(frame.cellX), cy = static_cast<float>(frame.cellY);
    const double px = (x - ox) / cx, py = (y - oy) / cy;
    // Tested before the casts, since converting a double outside int's range is undefined. A zero
    // cell size ends here too, as infinity or NaN, and the 1e9 limit leaves room for the few
    // pixels callers add.
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e9 || std::fabs(py) > 1e9)
        return false;
    // The cast drops the fraction towards zero: 7.9 gives 7, but -0.7 gives 0, so a point just
    // left of the frame lands in column 0.
    column = static_cast<int>(px);
    row = static_cast<int>(py);
    return true;
}

std::size_t DrawMarkers(const PixelArea& area, const MapFrame& frame,
                        const std::vector<MarkerPoint>& points, TextRenderer* text) {
    const Rgba white{255, 255, 255, 255};
    const Rgba ink{20, 20, 20, 255};
    for (const MarkerPoint& point : points) {
        int cx = 0, cy = 0;
        if (!point.marker || !PointPixel(frame, point.x, point.y, cx, cy)) continue;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int d = dx * dx + dy * dy;
                // Squared distances: (3, 1) gives 10 and is disc, (3, 2) gives 13 and (4, 2) gives
                // 20 and are ring, (4, 3) gives 25 and stays unpainted.
                if (d <= 10)
                    Put(area, cx + dx, cy + dy, point.colour);
                else if (d <= 20)
                    Put(area, cx + dx, cy + dy, white);
            }
    }
    if (!text || !text->Available()) return 0;
    std::vector<LabelWanted> wanted;
    // Runs parallel to `wanted`: entry i of both, and of `placed`, is the same label.
    std::vector<const MarkerPoint*> labelled;
    std::vector<LabelBox> markers;
    std::vector<double> markerPriorities;
    for (const MarkerPoint& point : points) {
        int cx = 0, cy = 0;
        if (!PointPixel(frame, point.x, point.y, cx, cy)) continue;
        if (point.marker) {
            // Added before the label test, so a marker without a label still blocks others.
            markers.push_back({cx - 4, cy - 4, cx + 5, cy + 5});  // the ring
            markerPriorities.push_back(point.priority);
        }
        if (point.label.empty()) continue;
        // Measured by the layout, and only when the label may find a place.
        wanted.push_back({cx, cy, 0, text->Ascent(), text->Descent(), point.priority});
        labelled.push_back(&point);
    }
    const std::vector<std::optional<PlacedLabel>> placed = PlaceLabels(
        wanted, area.width, area.height, markers,
        [&](std::size_t i) { return text->Measure(labelled[i]->label); }, markerPriorities);
    std::size_t leftOut = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i]) {
            // Counts only labels that were asked for; points PointPixel refused never got this
            // far.
            ++leftOut;
            continue;
        }
        text->Draw(area, placed[i]->x, placed[i]->baseline, labelled[i]->label, ink, &white);
    }
    return leftOut;
}

}  // namespace tessella::maps
