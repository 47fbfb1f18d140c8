// Markers: a filled disc of radius 3 in a ring of radius 4, opaque.
#include "maps/point_markers.h"

#include <cmath>

namespace tessella::maps {

namespace {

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
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e9 || std::fabs(py) > 1e9)
        return false;
    column = static_cast<int>(px);
    row = static_cast<int>(py);
    return true;
}

void DrawMarkers(const PixelArea& area, const MapFrame& frame,
                 const std::vector<MarkerPoint>& points, TextRenderer* text) {
    const Rgba white{255, 255, 255, 255};
    const Rgba ink{20, 20, 20, 255};
    for (const MarkerPoint& point : points) {
        int cx = 0, cy = 0;
        if (!PointPixel(frame, point.x, point.y, cx, cy)) continue;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int d = dx * dx + dy * dy;
                if (d <= 10)
                    Put(area, cx + dx, cy + dy, point.colour);
                else if (d <= 20)
                    Put(area, cx + dx, cy + dy, white);
            }
    }
    if (!text || !text->Available()) return;
    for (const MarkerPoint& point : points) {
        int cx = 0, cy = 0;
        if (point.label.empty() || !PointPixel(frame, point.x, point.y, cx, cy)) continue;
        // To the right of the marker, or to its left where the right runs out.
        const int labelWidth = text->Measure(point.label);
        const int x = cx + 7 + labelWidth <= area.width ? cx + 7 : cx - 7 - labelWidth;
        text->Draw(area, x, cy + (text->Ascent() - text->Descent()) / 2, point.label, ink, &white);
    }
}

}  // namespace tessella::maps
