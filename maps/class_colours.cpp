// Class colours: user entries first, the raster's own table next, then a
// qualitative set, so a class map reads without a colour file.
#include "maps/class_colours.h"
#include "maps/missing_cells.h"

#include <algorithm>
#include <cmath>

namespace tessella::maps {

namespace {

// Strong colours first, then lighter ones, so a map of up to 24 classes
// repeats none (land-cover maps often have 15 to 20).
constexpr uint32_t kQualitative[] = {0x1B9E77, 0xD95F02, 0x7570B3, 0xE7298A, 0x66A61E, 0xE6AB02,
                                     0xA6761D, 0x1F78B4, 0xB2182B, 0x4D4D4D, 0x01665E, 0x8E0152,
                                     0x80B1D3, 0xFB8072, 0xB3DE69, 0xFDB462, 0xBC80BD, 0x8DD3C7,
                                     0xFFED6F, 0x6A3D9A, 0xB15928, 0x33A02C, 0xCAB2D6, 0x000080};

// Range and wholeness are tested before the cast, which is undefined for a double that does not
// fit. NaN passes the first two tests but differs from its own floor, so it is refused too. With
// size 10, 9.0 gives index 9; 10.0 and 2.5 give none.
bool WholeIndex(double code, std::size_t size, std::size_t& index) {
    if (code < 0 || code >= static_cast<double>(size) || code != std::floor(code)) return false;
    index = static_cast<std::size_t>(code);
    return true;
}

}  // namespace

Rgba BuiltInClassColour(std::size_t index) {
    // The index wraps, so class 24 takes the colour of class 0 again.
    const uint32_t rgb = kQualitative[index % (sizeof kQualitative / sizeof kQualitative[0])];
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb), 255};
}

ClassColours::ClassColours(const std::vector<double>& codes, const RasterClasses& raster,
                           const ColourRamp* userRamp) {
    // Ascending codes make the first and last the range that the user's percentage stops are
    // resolved against.
    const double low = codes.empty() ? 0 : codes.front();
    const double high = codes.empty() ? 0 : codes.back();
    // The limit keeps the classes i + 1 below 255, the answer for no class; codes beyond it get no
    // entry.
    for (std::size_t i = 0; i < codes.size() && i < 253; ++i) {
        ClassEntry entry;
        entry.code = codes[i];
        std::size_t at = 0;
        std::optional<Rgba> colour;
        if (userRamp) colour = ExactColour(*userRamp, codes[i], low, high);
        // A slot of the raster's table may itself be empty, and the built-in colour then still
        // applies.
        if (!colour && WholeIndex(codes[i], raster.colours.size(), at)) colour = raster.colours[at];
        entry.colour = colour ? *colour : BuiltInClassColour(i);
        if (WholeIndex(codes[i], raster.names.size(), at)) entry.name = raster.names[at];
        table_[i + 1] = static_cast<int32_t>(TableEntry(entry.colour));
        alpha_[i + 1] = entry.colour.a;
        entries_.push_back(std::move(entry));
    }
    // Codes that are small whole numbers are looked up directly.
    if (!entries_.empty() && entries_.front().code >= 0 && entries_.back().code < 65536) {
        bool allWhole = true;
        for (const ClassEntry& e : entries_)
            allWhole = allWhole && e.code == std::floor(e.code);
        if (allWhole) {
            // Gaps between codes stay at 255: codes 1, 2 and 5 give {255, 1, 2, 255, 255, 3}.
            direct_.assign(static_cast<std::size_t>(entries_.back().code) + 1, 255);
            for (std::size_t i = 0; i < entries_.size(); ++i)
                direct_[static_cast<std::size_t>(entries_[i].code)] = static_cast<uint8_t>(i + 1);
        }
    }
}

uint8_t ClassColours::ClassOf(float value) const {
    if (MissingValue(value)) return 255;
    if (!direct_.empty()) {
        if (value < 0.0f || value >= static_cast<float>(direct_.size())) return 255;
        const auto code = static_cast<std::size_t>(value);
        // The cast drops a fraction, so 2.5 would land on code 2; comparing back rejects it.
        return static_cast<float>(code) == value ? direct_[code] : 255;
    }
    // The search relies on the entries keeping the codes' ascending order. It stops at the first
    // code not below the value, hence the equality test that follows.
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), static_cast<double>(value),
                                     [](const ClassEntry& e, double v) { return e.code < v; });
    if (at == entries_.end() || at->code != static_cast<double>(value)) return 255;
    return static_cast<uint8_t>(at - entries_.begin() + 1);
}

}  // namespace tessella::maps
