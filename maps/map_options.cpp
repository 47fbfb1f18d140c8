// Option texts into a picture request.
#include "maps/map_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

namespace tessella::maps {

namespace {

// Numbers are read in the "C" convention whatever the locale.
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
    // The whole text must be used up, so "12px", "5 " and " 5" are refused. A number followed by
    // other text may already have been stored in `value` when the result is false.
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Splits at the first comma; a second one stays in the right half and makes it fail, so "1,2,3" is
// refused.
bool ParsePair(const std::string& text, double& first, double& second) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && ParseNumber(text.substr(0, comma), first) &&
           ParseNumber(text.substr(comma + 1), second);
}

// Numbers are appended, so callers pass an empty vector, and those read before a bad piece remain
// after a false. Empty pieces fail: "", "1," and "1,,2" are all refused.
bool ParseList(const std::string& text, std::vector<float>& values) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        float value = 0.0f;
        // For the last piece `comma` is npos, and substr cuts the oversized length at the end of
        // the text.
        if (!ParseNumber(text.substr(start, comma - start), value)) return false;
        values.push_back(value);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// An empty text means on. A text that is not recognised leaves `value` as it was.
bool ParseFlag(const std::string& text, bool& value) {
    if (text.empty() || text == "1" || text == "true") return value = true, true;
    if (text == "0" || text == "false") return value = false, true;
    return false;
}

// The overload with an error code answers false where the other would throw.
bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// PATH[:LAYER][=#RRGGBB]. A path that exists as given is taken whole, so
// names holding ':' or '=' still work; otherwise ":LAYER" is split off the
// end when what stands before it exists.
bool ParseOverlay(const std::string& text, OverlayRequest& overlay) {
    // When only "roads.gpkg" exists, "roads.gpkg:main=#FF0000" first loses its colour, then splits
    // into the path "roads.gpkg" and the layer "main". The colour has to go first, since the layer
    // is whatever follows the last colon.
    std::string rest = text;
    const std::size_t hash = rest.rfind("=#");
    if (hash != std::string::npos && !Exists(rest)) {
        const std::optional<Rgba> colour = ParseHexRgb(rest.substr(hash + 1));
        if (!colour) return false;
        overlay.colour = colour;
        rest.resize(hash);
    }
    const std::size_t colon = rest.rfind(':');
    if (!Exists(rest) && colon != std::string::npos && colon > 0 && Exists(rest.substr(0, colon))) {
        overlay.layer = rest.substr(colon + 1);
        rest.resize(colon);
    }
    // A path that does not exist is still accepted here: existence only decides where the text is
    // split.
    overlay.path = rest;
    return !overlay.path.empty();
}

// Each option's reader: true when the text was taken; `error` says why not.
using OptionReader = std::function<bool(MapRequest&, const std::string&, std::string&)>;

// Takes any text, the empty one included, so this reader never fails.
OptionReader Text(std::string MapRequest::*field) {
    return
        [field](MapRequest& r, const std::string& v, std::string&) { return (r.*field = v), true; };
}

// `name` is kept as a pointer, so it must outlive the reader; the table passes string literals.
OptionReader Flag(bool MapRequest::*field, const char* name) {
    return [field, name](MapRequest& r, const std::string& v, std::string& error) {
        if (ParseFlag(v, r.*field)) return true;
        error = std::string("--") + name + " '" + v + "': expected 1 or 0";
        return false;
    };
}

// The number goes into the request before its bounds are tested, so a request must not be used
// after its reader returned false.
bool ReadWidth(MapRequest& r, const std::string& v, std::string& error) {
    if (ParseNumber(v, r.width) && r.width >= 1 && r.width <= kMaxPictureSide) return true;
    error =
        "--width '" + v + "': expected a whole number from 1 to " + std::to_string(kMaxPictureSide);
    return false;
}

bool ReadRange(MapRequest& r, const std::string& v, std::string& error) {
    double low = 0, high = 0;
    // Written as !(low < high) so that a NaN, which from_chars can read, is refused as well; low
    // >= high would let it through.
    if (!ParsePair(v, low, high) || !(low < high)) {
        error = "--range '" + v + "': expected MIN,MAX with MIN < MAX";
        return false;
    }
    r.range = {low, high};
    return true;
}

bool ReadStretch(MapRequest& r, const std::string& v, std::string& error) {
    r.stretch = ParseStretch(v);
    if (r.stretch) return true;
    error = "--stretch '" + v +
            "': expected minmax, LOW,HIGH percentiles (0 <= LOW < HIGH <= 100) or stddev N "
            "(0 < N <= 100)";
    return false;
}

bool ReadBand(MapRequest& r, const std::string& v, std::string& error) {
    // CheckMapRequest takes a band above 0 as the sign that one was asked for, so 0 must not be
    // accepted here.
    if (ParseNumber(v, r.band) && r.band >= 1) return true;
    error = "--band '" + v + "': expected a band number, 1 or more";
    return false;
}

bool ReadBands(MapRequest& r, const std::string& v, std::string& error) {
    // Read as floats, so "3.0" counts as 3 while the floor test refuses 2.5. Whole numbers up to
    // 65535 are exact in a float, so the cast loses nothing.
    std::vector<float> bands;
    r.bands.clear();
    if (ParseList(v, bands) && bands.size() == 3)
        for (float band : bands)
            if (band >= 1 && band <= 65535 && band == std::floor(band))
                r.bands.push_back(static_cast<int>(band));
    // A refused band is simply not added, so "4,0,2" ends with two bands and fails here.
    if (r.bands.size() == 3) return true;
    error = "--bands '" + v + "': expected three band numbers R,G,B, each 1 or more";
    return false;
}

bool ReadNodataColour(MapRequest& r, const std::string& v, std::string& error) {
    r.nodataColour = ParseHexRgb(v);
    if (r.nodataColour) return true;
    error = "--nodata-colour '" + v + "': expected #RRGGBB";
    return false;
}

bool ReadOverlay(MapRequest& r, const std::string& v, std::string& error) {
    // Filled apart from the request, so a refused text adds no overlay. Repeated options add up in
    // the order given, where the other readers replace the earlier value.
    OverlayRequest overlay;
    if (!ParseOverlay(v, overlay)) {
        error = "--overlay '" + v + "': expected PATH[:LAYER][=#RRGGBB]";
        return false;
    }
    r.overlays.push_back(overlay);
    return true;
}

bool ReadMask(MapRequest& r, const std::string& v, std::string& error) {
    // The last '=' splits, so a mask path may hold one itself: "a=b.tif=3" gives the path
    // "a=b.tif" and the value 3. A split at 0 would mean an empty path.
    const std::size_t split = v.rfind('=');
    if (split == std::string::npos || split == 0 ||
        !ParseNumber(v.substr(split + 1), r.maskValue)) {
        error = "--mask '" + v + "': expected MASKPATH=VALUE";
        return false;
    }
    r.maskPath = v.substr(0, split);
    return true;
}

bool ReadHighlight(MapRequest& r, const std::string& v, std::string& error) {
    // Cleared first, so a repeated option replaces the earlier list instead of adding to it.
    r.highlight.clear();
    if (ParseList(v, r.highlight)) return true;
    error = "--highlight '" + v + "': expected V1,V2,...";
    return false;
}

// A number of the relief within its bounds (low excluded when `open`).
OptionReader ReliefNumber(double ReliefRequest::*field, const char* name, double low, double high,
                          bool open) {
    // Captured by copy, because the reader lives on in the table after this call has returned.
    return [=](MapRequest& r, const std::string& v, std::string& error) {
        double value = 0;
        // With `open` the low bound itself is refused: a z-factor of 0 fails, an azimuth of 0
        // passes. A NaN fails either comparison.
        if (ParseNumber(v, value) && (open ? value > low : value >= low) && value <= high) {
            r.relief.*field = value;
            r.relief.on = true;  // a parameter of the relief asks for it
            return true;
        }
        error = std::string("--") + name + " '" + v + "': expected a number " +
                (open ? "above " : "from ") + NumberText(low) + " to " + NumberText(high);
        return false;
    };
}

bool ReadMultidirectional(MapRequest& r, const std::string& v, std::string& error) {
    if (ParseFlag(v, r.relief.multidirectional)) {
        // Asking for it switches the relief on, but "0" does not switch off a relief that another
        // option turned on.
        r.relief.on = r.relief.on || r.relief.multidirectional;
        return true;
    }
    error = "--multidirectional '" + v + "': expected 1 or 0";
    return false;
}

// Sets the switch directly, so order counts: "0" after an azimuth turns the relief off, while an
// azimuth after "0" turns it on again.
bool ReadHillshade(MapRequest& r, const std::string& v, std::string& error) {
    if (ParseFlag(v, r.relief.on)) return true;
    error = "--hillshade '" + v + "': expected 1 or 0";
    return false;
}

const std::map<std::string, OptionReader>& Readers() {
    // Built once, on the first call, and shared afterwards. Keys carry no leading dashes; Flag and
    // ReliefNumber get the name again for their messages, so both spellings must be kept alike.
    static const std::map<std::string, OptionReader> readers = {
        {"path", Text(&MapRequest::path)},
        {"source-name", Text(&MapRequest::sourceName)},
        {"output", Text(&MapRequest::output)},
        {"width", ReadWidth},
        {"classes", Flag(&MapRequest::forceClasses, "classes")},
        {"continuous", Flag(&MapRequest::forceContinuous, "continuous")},
        {"exact", Flag(&MapRequest::exact, "exact")},
        {"ramp", Text(&MapRequest::ramp)},
        {"colours", Text(&MapRequest::coloursFile)},
        {"range", ReadRange},
        {"stretch", ReadStretch},
        {"band", ReadBand},
        {"bands", ReadBands},
        {"nodata-colour", ReadNodataColour},
        {"checkerboard", Flag(&MapRequest::checkerboard, "checkerboard")},
        {"overlay", ReadOverlay},
        {"labels", Text(&MapRequest::labelField)},
        {"label-priority", Text(&MapRequest::labelPriority)},
        {"legend", Flag(&MapRequest::legend, "legend")},
        {"world-file", Flag(&MapRequest::worldFile, "world-file")},
        {"mask", ReadMask},
        {"highlight", ReadHighlight},
        {"hillshade", ReadHillshade},
        {"azimuth", ReliefNumber(&ReliefRequest::azimuth, "azimuth", 0, 360, false)},
        {"altitude", ReliefNumber(&ReliefRequest::altitude, "altitude", 0, 90, false)},
        {"z-factor", ReliefNumber(&ReliefRequest::zFactor, "z-factor", 0, 1e6, true)},
        {"scale", ReliefNumber(&ReliefRequest::scale, "scale", 0, 1e9, true)},
        {"multidirectional", ReadMultidirectional},
    };
    return readers;
}

}  // namespace

// Changes the request in place, one option per call. Conflicts between options are not seen here;
// they are left to CheckMapRequest.
bool SetMapOption(MapRequest& request, const std::string& name, const std::string& value,
                  std::string& error) {
    const auto found = Readers().find(name);
    if (found == Readers().end()) {
        error = "unknown option '" + name + "'";
        return false;
    }
    return found->second(request, value, error);
}

// Compares options with one another, so it belongs after the last SetMapOption: an earlier call
// could miss a conflict, or refuse a label priority whose label field is still to come. Only the
// first conflict found is reported.
bool CheckMapRequest(const MapRequest& request, std::string& error) {
    if (!request.ramp.empty() && !request.coloursFile.empty())
        error = "--ramp and --colours exclude each other";
    else if (request.range && request.stretch)
        error = "--range and --stretch exclude each other";
    else if (request.nodataColour && request.checkerboard)
        error = "--nodata-colour and --checkerboard exclude each other";
    else if (!request.labelPriority.empty() && request.labelField.empty())
        error = "--label-priority needs --labels";
    else if (request.band > 0 && !request.bands.empty())
        error = "--band and --bands exclude each other";
    else if (request.relief.on && !request.bands.empty())
        error = "--hillshade and --bands exclude each other";
    // The verdict is read from the message itself, so `error` must be empty on entry; a text left
    // over from an earlier call would count as a refusal.
    return error.empty();
}

}  // namespace tessella::maps
