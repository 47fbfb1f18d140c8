// PNG pictures encoded with libpng directly: the program knows whether its
// picture is a smooth ramp or flat class areas, and encodes each the way that
// suits it.
#pragma once

#include <cstdio>
#include <string>

#include "maps/text_renderer.h"

namespace tessella::maps {

// Writes the pixels (bytes blue, green, red, opacity) as a PNG of `bands`
// bands: 1 grey, 2 grey and opacity, 3 colour, 4 colour and opacity. False
// with a message when libpng or the file fails.
enum class PngContent { Smooth, Flat };
bool EncodePng(const PixelArea& area, int bands, PngContent content, std::FILE* file,
               std::string& error);

}  // namespace tessella::maps
