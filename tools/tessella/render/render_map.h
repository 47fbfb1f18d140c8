// Painting a layer into a picture through the engine's display bitmap: rows
// resampled to the output width, a grey ramp or class colours, optional mask,
// highlighted values and vector overlays, written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessella::cli {

struct OverlayArgument {
    std::string path;
    uint32_t colour = 0;  // 0x00RRGGBB as written in "#RRGGBB"
};

struct RenderOptions {
    std::string path;
    std::string output;
    int32_t width = 0;     // 0: the layer's width
    bool classes = false;  // paint the raster's class codes (opened as classified)
    std::string coloursFile;
    std::string maskPath;  // empty: no mask
    float maskValue = 0.0f;
    std::vector<float> highlight;
    std::vector<OverlayArgument> overlays;
    bool progress = true;  // a progress bar for large renders on a terminal
};

// False with a message on stderr.
bool RenderMap(const RenderOptions& options);

// The default line colour of the i-th overlay without one of its own.
uint32_t DefaultOverlayColour(std::size_t index);

}  // namespace tessella::cli
