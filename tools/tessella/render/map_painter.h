// A raster painted into a picture through the engine's display bitmap: the
// program chooses the picture (classes or a ramp), the palette or class
// table, the rows and the overlays it hands the engine, then finishes the
// picture (opacity, point markers) and writes it with its legend.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/colour_ramp.h"
#include "render/picture_choice.h"

namespace tessella::cli {

// Pictures are bounded before anything is allocated.
constexpr int32_t kMaxPictureSide = 65536;

struct OverlayRequest {
    std::string path;
    std::string layer;           // empty: every layer of the dataset
    std::optional<Rgba> colour;  // empty: one of the default overlay colours
};

struct MapRequest {
    std::string path;        // what GDAL and the engine open
    std::string sourceName;  // the file as the user named it; empty: path
    std::string output;
    int32_t width = 0;  // 0: the raster's width
    bool forceClasses = false;
    bool forceContinuous = false;
    bool exact = false;  // read every cell through the engine, whatever the size
    std::string ramp;    // a named ramp; empty: grey
    std::string coloursFile;
    std::optional<std::pair<double, double>> range;
    std::optional<std::pair<double, double>> stretch;  // percentiles
    std::optional<Rgba> nodataColour;
    bool checkerboard = false;
    std::vector<OverlayRequest> overlays;
    std::string labelField;  // empty: markers without labels
    bool legend = false;
    std::string maskPath;  // empty: no mask
    float maskValue = 0;
    std::vector<float> highlight;
    // 0..1 while painting pictures of 4 Mpixels or more; may be empty.
    std::function<void(double)> progress;
};

struct MapReport {
    PictureChoice choice;
    std::vector<std::string> warnings;
    std::vector<std::string> written;  // the files made
    int32_t width = 0, height = 0;
    int bands = 0;
    bool preview = false;
    double readSeconds = 0, paintSeconds = 0, encodeSeconds = 0;
};

// The default line colour of the i-th overlay without one of its own.
Rgba OverlayColourAt(std::size_t index);

// False with a message naming the argument at fault; no file is left behind
// then, and the input files are never written.
bool PaintMap(const MapRequest& request, MapReport& report, std::string& error);

}  // namespace tessella::cli
