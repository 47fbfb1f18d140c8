// Point features drawn as small markers, with optional labels, into a
// completed picture. Points are placed on the pixel that the engine's line
// drawing would give their coordinates, so markers sit on the lines they
// belong with.
#pragma once

#include <string>
#include <vector>

#include "maps/colour_ramp.h"
#include "maps/text_renderer.h"

namespace tessella::maps {

// The picture's mapping from map coordinates to pixels, as CompleteBuildBitmap
// receives it.
struct MapFrame {
    double originX = 0, originY = 0, cellX = 1, cellY = 1;
};

struct MarkerPoint {
    double x = 0, y = 0;
    std::string label;  // empty: none
    Rgba colour;
    double priority = 0;  // labels of higher priority are placed first
    bool marker = true;   // false: a label alone (a polygon's, at a point inside it)
};

// The pixel of a map position; false when it is not finite or far outside.
bool PointPixel(const MapFrame& frame, double x, double y, int& column, int& row);

// A disc 7 pixels across in the point's colour inside a one-pixel white ring;
// labels (when `text` is given and available) beside them, dark on a white
// halo, where they fit (see label_layout.h). A marker blocks the labels of
// its own and of lower priority only, so the labels that matter most find
// room first. Returns how many labels were left out.
std::size_t DrawMarkers(const PixelArea& area, const MapFrame& frame,
                        const std::vector<MarkerPoint>& points, TextRenderer* text);

}  // namespace tessella::maps
