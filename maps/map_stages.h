// The stages of a single-band picture after its source is open, and the
// records passed from one to the next: the values surveyed, the look chosen
// from them (classes or a ramp), the mask, the painted rows with their
// opacity, and the missing cells filled once the bitmap is complete.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "maps/class_colours.h"
#include "maps/colour_ramp.h"
#include "maps/map_request.h"
#include "maps/missing_cells.h"
#include "maps/pixel_space.h"
#include "maps/point_markers.h"
#include "maps/raster_source.h"

namespace tessella::maps {

// The ramp the request names, read before any cell is.
struct CheckedRequest {
    ColourRamp ramp;
    bool userRamp = false;  // from --colours
};

// The picture's size, and whether it is read at that size (a preview).
struct PicturePlan {
    int32_t width = 0, height = 0;
    bool preview = false;
    uint64_t Pixels() const { return static_cast<uint64_t>(width) * height; }
};

// One pass over the picture's values: the codes it shows, the finite values'
// span, and a sample for percentiles (only when a stretch asks for one).
struct ValueSurvey {
    CodeSurvey codes;
    std::vector<float> sample;
    std::pair<float, float> finite{INFINITY, -INFINITY};
};

ValueSurvey SurveyValues(const MapRequest& request, const PictureLayer& layer,
                         const PicturePlan& plan);

// Classes or a ramp, as the survey and the request choose.
struct PictureLook {
    std::optional<ClassColours> classes;
    Palette palette;
    std::pair<double, double> range{0, 0};  // what the ramp spans
    bool AsClasses() const { return classes.has_value(); }
};

// Fills report.choice and its warnings; false for --classes on a picture of
// too many codes. A stretch reorders the survey's sample.
bool ChooseLook(const MapRequest& request, const CheckedRequest& checked, const SourceFacts& facts,
                ValueSurvey& survey, const PictureLayer& layer, PictureLook& look,
                MapReport& report, std::string& error);

// --mask: which picture pixels are painted, row by row.
struct PictureMask {
    PictureLayerPtr layer;
    int32_t width = 0, height = 0;  // the mask's cells
    float value = 0;
    std::vector<int32_t> columns;  // mask column of each picture column
    std::vector<float> cells;      // the mask row read
    std::vector<uint8_t> row;      // 1 where the picture is painted
    bool On() const { return layer != nullptr; }
    // Reads the mask row under picture row j of `pictureHeight`.
    void ReadRow(int32_t j, int32_t pictureHeight);
};

// False when the mask cannot be opened or its grid is not the raster's.
bool OpenMask(const MapRequest& request, int32_t rasterWidth, int32_t rasterHeight,
              int32_t pictureWidth, PictureMask& mask, std::string& error);

// The rows handed to the engine's bitmap, with each pixel's opacity kept
// beside them and, for the relief, the values shaded.
struct PaintedRows {
    std::vector<uint8_t> opacity;
    std::vector<float> elevations;
};

// Starts the bitmap and adds every row of the picture to it.
PaintedRows PaintRows(const MapRequest& request, const PictureLook& look, const PictureLayer& layer,
                      const PicturePlan& plan, PictureMask& mask);

// The pixels' opacity once the bitmap is complete: missing cells transparent,
// or in the colour (or checkerboard) asked for.
void ApplyOpacity(const MapRequest& request, const CheckedRequest& checked,
                  const std::vector<uint8_t>& opacity, const PixelArea& area);

// --hillshade over the finished rows, with its warning for a raster in degrees.
void ShadeRelief(const MapRequest& request, const PictureLook& look, const PictureLayer& layer,
                 const std::vector<float>& elevations, const MapFrame& frame, const PixelArea& area,
                 MapReport& report);

}  // namespace tessella::maps
