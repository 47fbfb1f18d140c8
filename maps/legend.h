// The legend strip written beside a map: the ramp with its end values, or one
// swatch per class with its code and category name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maps/class_colours.h"
#include "maps/colour_ramp.h"
#include "maps/text_renderer.h"

namespace tessella::maps {

struct LegendImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // blue, green, red, opacity; rows width * 4 bytes
    PixelArea Area() { return {pixels.data(), width, height, width * 4}; }
};

// The path of the legend of a map: "map.png" gives "map_legend.png".
std::string LegendPath(const std::string& mapPath);

// Numbers as a legend shows them: up to six significant digits, "C" style.
std::string LegendNumber(double value);

LegendImage RampLegend(const Palette& palette, double low, double high, TextRenderer& text);
LegendImage ClassLegend(const std::vector<ClassEntry>& classes, TextRenderer& text);

}  // namespace tessella::maps
