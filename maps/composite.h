// Colour composites: three bands of a raster painted as red, green and blue.
// A raster whose first bands are red, green and blue by their colour
// interpretation is painted in true colour (Byte bands as they are); any
// three bands can be asked for (4,3,2 of a satellite scene), each stretched
// on its own. An alpha band gives the opacity, the file's mask makes cells
// transparent.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gdal.h>

#include "maps/stretch.h"
#include "maps/text_renderer.h"

namespace tessella::maps {

struct CompositeChoice {
    bool active = false;
    std::array<int, 3> bands{1, 2, 3};  // red, green, blue
    int alphaBand = 0;                  // 0: none
    bool asIs = false;                  // Byte true colour: the values are the colours
    std::string reason;                 // for the report
};

// From GDAL's description of the opened file. `requested`: the --bands, or
// empty. False (with a message naming --bands) when a requested band is
// missing.
bool ChooseComposite(GDALDatasetH dataset, const std::vector<int>& requested, bool stretchGiven,
                     CompositeChoice& choice, std::string& error);

// Reads the chosen bands at the picture's size (nearest cells) and writes
// the pixels (bytes blue, green, red, opacity). `stretch`: the one asked
// for, else the 2 to 98 % cut (Byte true colour: none).
bool PaintComposite(GDALDatasetH dataset, const CompositeChoice& choice,
                    const std::optional<Stretch>& stretch, const PixelArea& area,
                    std::string& error);

}  // namespace tessella::maps
