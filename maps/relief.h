// Shaded relief: the hillshade of an elevation grid, on its own as greys or
// laid under a ramp (the ramp's colours multiplied by the shade). The shade
// is the classic one of GIS tools: Horn's slope and aspect from the 3 x 3
// neighbours, lit from an azimuth and an altitude; 1..255 (0 for a missing
// cell), so that a flat cell lit at altitude A is 1 + 254 sin A.
#pragma once

#include <cstdint>
#include <vector>

#include "maps/text_renderer.h"

namespace tessella::maps {

struct ReliefRequest {
    bool on = false;
    double azimuth = 315;           // degrees clockwise from north, 0..360
    double altitude = 45;           // degrees above the horizon, 0..90
    double zFactor = 1;             // vertical exaggeration, > 0
    double scale = 1;               // ground units per map unit (111120 for degrees and metres)
    bool multidirectional = false;  // lit from 225, 270, 315 and 360 degrees, weighted by aspect
};

// The shade of every cell of a width x height grid (row-major; NaN and the
// engine's missing value are missing) with cells cellX wide and cellY high (map units; the
// sign is ignored). Cells past the grid's edge are extrapolated from the
// two nearest, and missing neighbours take the centre's value, so edge cells
// and cells beside gaps are shaded too.
std::vector<uint8_t> Hillshade(const std::vector<float>& grid, int width, int height, double cellX,
                               double cellY, const ReliefRequest& request);

// The shade laid over finished pixels: alone, the pixels become its greys;
// else their colours are multiplied by it. Transparent pixels stay so.
void ShadePixels(const PixelArea& area, const std::vector<uint8_t>& shade, bool alone);

}  // namespace tessella::maps
