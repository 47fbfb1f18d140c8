// Colour ramps for pictures: named ramps and colour-relief files ("value R G B
// [A]" lines, "nv" for missing cells, values in percent of the range), turned
// into the 256-entry palette the display paints values through, or looked up
// as they are for class codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessella::maps {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct ColourStop {
    double value = 0;      // a value of the layer, or a percentage when `percent`
    bool percent = false;  // 0..100 of the picture's range
    Rgba colour;
};

struct ColourRamp {
    std::vector<ColourStop> stops;  // in the order given; sorted when resolved
    std::optional<Rgba> missing;    // the colour of missing cells ("nv"), if any
};

// The ramps known by name, for messages.
std::vector<std::string> RampNames();

// A named ramp (stops in percent), or nothing for an unknown name.
std::optional<ColourRamp> NamedRamp(const std::string& name);

// Parses colour-relief text. Fields are separated by blanks, tabs, commas or
// colons; empty lines and lines starting with '#' are skipped; "value
// #RRGGBB" is read as an opaque colour. False with
// "SOURCE:LINE: reason" in `error`.
bool ParseColourRamp(const std::string& text, const std::string& source, ColourRamp& ramp,
                     std::string& error);
bool ReadColourRamp(const std::string& path, ColourRamp& ramp, std::string& error);

// The colour at `value`, interpolated linearly between the stops around it and
// held at the end stops beyond them; percentages are taken of low..high.
Rgba RampColour(const ColourRamp& ramp, double value, double low, double high);

// The colour of a stop whose value is exactly `value`, if the ramp has one.
std::optional<Rgba> ExactColour(const ColourRamp& ramp, double value, double low, double high);

// The display palette for values scaled from low..high to 0..1: entry k
// shows the value low + k / 255 * (high - low). Entries are 0x00RRGGBB.
struct Palette {
    std::array<uint32_t, 256> entries{};
    std::array<uint8_t, 256> alpha{};
};
Palette ContinuousPalette(const ColourRamp& ramp, double low, double high);

// 0x00RRGGBB of a colour, as the display's tables hold it.
inline uint32_t TableEntry(const Rgba& c) {
    return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

// "#RRGGBB" as a colour; nothing when the text is not exactly that.
std::optional<Rgba> ParseHexRgb(const std::string& text);

}  // namespace tessella::maps
