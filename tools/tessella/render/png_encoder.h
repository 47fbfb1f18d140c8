// PNG pictures encoded with libpng directly: the program knows its pictures
// (smooth ramps, flat class areas), so one row filter chosen for them encodes
// faster than trying every filter on every row, and smaller.
#pragma once

#include <cstdio>
#include <string>

#include "render/text_renderer.h"

namespace tessella::cli {

// Writes the pixels (bytes blue, green, red, opacity) as a PNG of `bands`
// bands: 1 grey, 2 grey and opacity, 3 colour, 4 colour and opacity. False
// with a message when libpng or the file fails.
bool EncodePng(const PixelArea& area, int bands, std::FILE* file, std::string& error);

}  // namespace tessella::cli
