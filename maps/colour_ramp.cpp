// Named ramps and colour-relief files, resolved against a picture's range.
#include "maps/colour_ramp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tessella::maps {

namespace {

struct NamedStops {
    const char* name;
    std::vector<std::pair<double, uint32_t>> stops;  // percent, 0xRRGGBB
};

// grey: black to white, as a plain linear stretch shows a band.
// terrain: green lowlands through pale yellow and brown hills to white peaks.
// viridis: the perceptually even blue-green-yellow ramp, sampled at nine points.
const std::vector<NamedStops>& Ramps() {
    static const std::vector<NamedStops> ramps = {
        {"grey", {{0, 0x000000}, {100, 0xFFFFFF}}},
        {"terrain",
         {{0, 0x2E8B3A}, {30, 0xA6D96A}, {55, 0xF4E4A0}, {80, 0x9C6B4B}, {100, 0xFFFFFF}}},
        {"viridis",
         {{0, 0x440154},
          {12.5, 0x472D7B},
          {25, 0x3B528B},
          {37.5, 0x2C728E},
          {50, 0x21918C},
          {62.5, 0x28AE80},
          {75, 0x5EC962},
          {87.5, 0xADDC30},
          {100, 0xFDE725}}},
    };
    return ramps;
}

Rgba FromHex(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb), 255};
}

// The whole text must be one finite number: "12m", "nan", "inf", the empty text and a leading plus
// sign are all refused. The result does not depend on the locale's decimal sign.
bool ParseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// The number is read as an int first, so 256 or -1 is seen and refused instead of wrapping into a
// byte.
bool ParseChannel(const std::string& text, uint8_t& channel) {
    int value = -1;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < 0 || value > 255)
        return false;
    channel = static_cast<uint8_t>(value);
    return true;
}

// Runs of separators count as one, so "10, 255:0 0" gives four fields. No field is ever empty,
// which lets the parser look at a field's first or last character without checking its length.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string current;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == ',' || c == ':') {
            if (!current.empty()) fields.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) fields.push_back(current);
    return fields;
}

// A percentage is placed within the range, any other stop keeps its value: 25% of 200..1000 is 200
// + 800 * 25 / 100 = 400.
double Resolve(const ColourStop& stop, double low, double high) {
    return stop.percent ? low + (high - low) * stop.value / 100.0 : stop.value;
}

// Rounds to the nearest byte: halfway between 0 and 255 is 127.5, which becomes 128. With t in
// 0..1 the result stays between a and b.
uint8_t Mix(uint8_t a, uint8_t b, double t) {
    return static_cast<uint8_t>(std::lround(a + (static_cast<double>(b) - a) * t));
}

}  // namespace

std::vector<std::string> RampNames() {
    std::vector<std::string> names;
    for (const NamedStops& ramp : Ramps())
        names.push_back(ramp.name);
    return names;
}

std::optional<ColourRamp> NamedRamp(const std::string& name) {
    for (const NamedStops& named : Ramps()) {
        if (name != named.name) continue;
        ColourRamp ramp;
        for (const auto& [percent, rgb] : named.stops)
            ramp.stops.push_back({percent, true, FromHex(rgb)});
        return ramp;
    }
    return std::nullopt;
}

bool ParseColourRamp(const std::string& text, const std::string& source, ColourRamp& ramp,
                     std::string& error) {
    // The ramp is emptied first and filled line by line, so after a failure it may hold the
    // entries before the bad line. Callers should use it only when the result is true.
    ramp = ColourRamp{};
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.empty() || fields[0][0] == '#') continue;
        const std::string where = source + ":" + std::to_string(number) + ": ";
        // "value #RRGGBB" is taken too, the form class colour lists often have.
        const std::optional<Rgba> hex =
            fields.size() == 2 ? ParseHexRgb(fields[1]) : std::optional<Rgba>();
        // Past this check a line without a hex colour has three or four channel fields, which
        // keeps the index i - 1 below within the four channel pointers.
        if (fields.size() != 4 && fields.size() != 5 && !hex) {
            error = where + "expected 'value R G B [A]', got '" + line + "'";
            return false;
        }
        // The default colour has opacity 255, so a line without the fourth channel is opaque.
        Rgba colour = hex.value_or(Rgba{});
        for (std::size_t i = 1; i < fields.size() && !hex; ++i) {
            uint8_t* channel[] = {&colour.r, &colour.g, &colour.b, &colour.a};
            if (!ParseChannel(fields[i], *channel[i - 1])) {
                error = where + "colour channel '" + fields[i] + "' is not a whole number 0 to 255";
                return false;
            }
        }
        std::string value = fields[0];
        // The missing colour is kept apart from the stops: a later "nv" line replaces an earlier
        // one, and a file holding nothing else still fails for lack of colour entries.
        if (value == "nv") {
            ramp.missing = colour;
            continue;
        }
        ColourStop stop;
        stop.colour = colour;
        // A lone "%" leaves an empty text here, which ParseNumber then refuses.
        if (value.back() == '%') {
            stop.percent = true;
            value.pop_back();
        }
        if (!ParseNumber(value, stop.value)) {
            error = where + "value '" + fields[0] + "' is not a number, a percentage or 'nv'";
            return false;
        }
        ramp.stops.push_back(stop);
    }
    if (ramp.stops.empty()) {
        error = source + ": no colour entries";
        return false;
    }
    return true;
}

bool ReadColourRamp(const std::string& path, ColourRamp& ramp, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "'";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a read error is caught here. An empty file passes on as empty text, and the parser
    // reports that it has no colour entries.
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    return ParseColourRamp(text.str(), path, ramp, error);
}

Rgba RampColour(const ColourRamp& ramp, double value, double low, double high) {
    // An empty ramp gives the default colour, opaque black.
    if (ramp.stops.empty()) return {};
    std::vector<std::pair<double, Rgba>> stops;
    stops.reserve(ramp.stops.size());
    for (const ColourStop& stop : ramp.stops)
        stops.emplace_back(Resolve(stop, low, high), stop.colour);
    // Sorting comes after resolving, since percentages and plain values may be mixed and their
    // order depends on the range. It is stable so that two stops at one value make a hard edge:
    // between other stops, the value itself takes the first one's colour and values just above
    // start from the last one's.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (value <= stops.front().first) return stops.front().second;
    if (value >= stops.back().first) return stops.back().second;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (value > stops[i].first) continue;
        const auto& [v0, c0] = stops[i - 1];
        const auto& [v1, c1] = stops[i];
        // With black at 0 and white at 100, value 25 gives t = 0.25 and channels of 63.75, rounded
        // to 64. Opacity is interpolated in the same way.
        const double t = v1 > v0 ? (value - v0) / (v1 - v0) : 1.0;
        return {Mix(c0.r, c1.r, t), Mix(c0.g, c1.g, t), Mix(c0.b, c1.b, t), Mix(c0.a, c1.a, t)};
    }
    return stops.back().second;
}

// Nothing is interpolated, and when several stops resolve to the same value the first in the given
// order wins.
std::optional<Rgba> ExactColour(const ColourRamp& ramp, double value, double low, double high) {
    for (const ColourStop& stop : ramp.stops)
        if (Resolve(stop, low, high) == value) return stop.colour;
    return std::nullopt;
}

Palette ContinuousPalette(const ColourRamp& ramp, double low, double high) {
    Palette palette;
    // Entry 0 shows low and entry 255 shows high; over 0..510, entry 100 shows 200. When low
    // equals high, all entries get the same colour.
    for (int k = 0; k < 256; ++k) {
        const Rgba c = RampColour(ramp, low + (high - low) * k / 255.0, low, high);
        palette.entries[k] = TableEntry(c);
        palette.alpha[k] = c.a;
    }
    return palette;
}

std::optional<Rgba> ParseHexRgb(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint32_t value = 0;
    // Reading as base 16 takes digits of either case but no "0x" prefix, and all six characters
    // must be used, so "#12345G" is refused.
    const auto result = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + 7) return std::nullopt;
    return FromHex(value);
}

}  // namespace tessella::maps
