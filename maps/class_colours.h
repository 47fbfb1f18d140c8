// The class picture's table: each code the picture shows gets a display
// class (1..253, in ascending code order), a colour and, where the raster
// names it, a category name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "maps/colour_ramp.h"

namespace tessella::maps {

// What the raster itself says about its codes (from its colour table and
// category names); entries are indexed by code.
struct RasterClasses {
    std::vector<std::optional<Rgba>> colours;
    std::vector<std::string> names;
};

struct ClassEntry {
    double code = 0;
    Rgba colour;
    std::string name;
};

class ClassColours {
  public:
    // `codes` ascending, at most 253. Colours come from the user's ramp when it
    // has an entry for the code, else from the raster's colour table, else
    // from a built-in set of distinct colours.
    ClassColours(const std::vector<double>& codes, const RasterClasses& raster,
                 const ColourRamp* userRamp);

    // The display class of a value: 1..253, or 255 for a missing cell or a
    // value that is not one of the codes.
    uint8_t ClassOf(float value) const;

    const std::vector<ClassEntry>& entries() const { return entries_; }
    // 256 entries 0x00RRGGBB indexed by display class.
    const std::vector<int32_t>& table() const { return table_; }
    // The opacity of each display class (missing cells aside).
    const std::array<uint8_t, 256>& alpha() const { return alpha_; }

  private:
    std::vector<ClassEntry> entries_;
    std::vector<int32_t> table_ = std::vector<int32_t>(256, 0);
    std::array<uint8_t, 256> alpha_{};
    std::vector<uint8_t> direct_;  // class of each whole code 0..direct_.size()-1
};

// The built-in colour of the i-th class (0-based): 24 colours that stay
// apart from each other and from the light greys of missing cells.
Rgba BuiltInClassColour(std::size_t index);

}  // namespace tessella::maps
