// Short texts (point labels, legend values) drawn into 32-bit pixel memory
// with FreeType and the DejaVu Sans font. Without the font nothing is drawn,
// and pictures come out without text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "maps/colour_ramp.h"

namespace tessella::maps {

// Pixel memory as the display bitmap lays it out: bytes blue, green, red,
// fourth (opacity), rows `stride` bytes apart.
struct PixelArea {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

class TextRenderer {
  public:
    // A renderer for text `pixelSize` pixels high; Available() is false when
    // the font or FreeType could not be loaded.
    explicit TextRenderer(int pixelSize);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    bool Available() const;
    // The advance width of a UTF-8 text in pixels.
    int Measure(const std::string& text);
    // Ascent and descent of the font in pixels.
    int Ascent() const;
    int Descent() const;
    // Draws text with its baseline at y, starting at x, blending the glyphs'
    // coverage over the pixels in `colour`; with `halo`, a one-pixel outline
    // of the halo colour first keeps it readable on any background.
    void Draw(const PixelArea& area, int x, int y, const std::string& text, Rgba colour,
              const Rgba* halo = nullptr);

    // The font file used, for reports.
    static const char* FontPath();

  private:
    struct Face;
    std::unique_ptr<Face> face_;
};

}  // namespace tessella::maps
