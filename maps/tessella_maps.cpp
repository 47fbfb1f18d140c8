// The C entry point of the picture library: thin calls over MapRequest,
// PaintMap and WriteMapFiles. No failure escapes as an exception.
#include "tessella_maps.h"

#include <gdal.h>

#include <cstdio>
#include <new>
#include <string>

#include "maps/class_colours.h"
#include "maps/map_options.h"
#include "maps/map_overlays.h"
#include "maps/map_painter.h"
#include "maps/picture_choice.h"

// A C caller's picture request travels through one handle that holds the settings, the report, the
// painted pixels and the last failure text. Option and callback setters only fill in the request;
// painting then checks it, opens the source, paints, and writes files when an output is named.
// Pixels are handed out only after a paint that succeeded in full, while the report and the
// failure text can be read after a failed one too. Returned pointers lead into the handle, so they
// last no longer than it does. Two functions at the end need no handle.
struct TessellaMap {
    tessella::maps::MapRequest request;
    tessella::maps::MapReport report;
    tessella::maps::PaintedMap painted;
    bool paintedOk = false;
    std::string failure;
    std::string text;  // the last report item handed out
};

namespace {

using tessella::maps::MapReport;

// Newlines go between lines, not after the last: "a" and "b" give "a\nb", and an empty list gives
// "".
std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

// Three decimals, rounded: 1.23456 gives "1.235" and 0.0004 gives "0.000".
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// An unknown item gives the same empty text as an item with nothing to report.
std::string ReportItem(const MapReport& report, const std::string& item) {
    if (item == "kind") {
        using tessella::maps::PictureKind;
        const PictureKind kind = report.choice.kind;
        return kind == PictureKind::Classes     ? "classes"
               : kind == PictureKind::Composite ? "composite"
                                                : "continuous";
    }
    if (item == "reason") return report.choice.reason;
    if (item == "warnings") return Joined(report.warnings);
    if (item == "written") return Joined(report.written);
    if (item == "width") return std::to_string(report.width);
    if (item == "height") return std::to_string(report.height);
    if (item == "bands") return std::to_string(report.bands);
    if (item == "preview") return report.preview ? "1" : "0";
    if (item == "read-seconds") return Number(report.readSeconds);
    if (item == "paint-seconds") return Number(report.paintSeconds);
    if (item == "encode-seconds") return Number(report.encodeSeconds);
    return "";
}

// 0 painted, 1 failed, 2 a request that makes no sense.
int32_t Paint(TessellaMap& map) {
    // Results of an earlier paint go first, so a request refused below cannot leave old pixels or
    // an old report on show.
    map.report = {};
    map.painted = {};
    map.paintedOk = false;
    if (!tessella::maps::CheckMapRequest(map.request, map.failure)) return 2;
    // Labels from a field the overlay lacks cannot be drawn as asked.
    if (!tessella::maps::CheckLabelFields(map.request, map.failure)) return 2;
    const tessella::maps::MapRequest& request = map.request;
    tessella::maps::MapSource source;
    // A nonzero status is passed on unchanged, so opening the source decides between 1 and 2
    // itself.
    if (const int32_t status = tessella::maps::OpenMapSource(request, source, map.failure))
        return status;
    if (!tessella::maps::PaintMap(request, source, map.report, map.painted, map.failure)) return 1;
    // Without an output name the picture stays in memory only, to be fetched through
    // TessellaMapGetPixels.
    if (!request.output.empty() &&
        !tessella::maps::WriteMapFiles(request, map.painted, map.report, map.failure))
        return 1;
    // Set last: when writing the files fails, the painted pixels are withheld as well.
    map.paintedOk = true;
    return 0;
}

}  // namespace

extern "C" {

TessellaMap* TessellaMapCreate(void) {
    return new (std::nothrow) TessellaMap;
}

void TessellaMapDispose(TessellaMap* map) {
    delete map;
}

// Returns 1 on success and 0 on failure, the reverse of TessellaMapPaint, where 0 is success.
int32_t TessellaMapSetOption(TessellaMap* map, const char* name, const char* value) {
    if (!map) return 0;
    try {
        map->failure.clear();
        if (!name || !value) {
            map->failure = "an option needs a name and a value";
            return 0;
        }
        return tessella::maps::SetMapOption(map->request, name, value, map->failure) ? 1 : 0;
    } catch (...) {
        map->failure = "out of memory while reading option '" + std::string(name) + "'";
        return 0;
    }
}

void TessellaMapSetBeforeCommit(TessellaMap* map, int32_t (*ready)(void*), void* user) {
    if (!map) return;
    // A null pointer must become an empty function; wrapped in the lambda it would look set and be
    // called through null.
    if (!ready) {
        map->request.beforeCommit = nullptr;
        return;
    }
    // `user` is kept as a bare pointer, so what it points to must outlive its use by the request.
    map->request.beforeCommit = [ready, user] { return ready(user) != 0; };
}

void TessellaMapSetSourceDataset(TessellaMap* map, void* dataset) {
    if (!map) return;
    // The new reference is counted before reset lets go of the previous handle, so setting the
    // same dataset again does not drop it in between.
    if (dataset) GDALReferenceDataset(dataset);
    map->request.dataset.reset(dataset);
}

void TessellaMapSetProgress(TessellaMap* map, void (*progress)(double, void*), void* user) {
    if (!map) return;
    if (!progress) {
        map->request.progress = nullptr;
        return;
    }
    map->request.progress = [progress, user](double fraction) { progress(fraction, user); };
}

int32_t TessellaMapPaint(TessellaMap* map) {
    if (!map) return 1;
    map->failure.clear();
    const std::string& path = map->request.path;
    try {
        return Paint(*map);
    } catch (const std::bad_alloc&) {
        map->failure = "out of memory while painting '" + path + "'; choose a smaller --width";
    } catch (const std::exception& failure) {
        map->failure = failure.what();
    } catch (...) {
        map->failure = "unexpected failure while painting '" + path + "'";
    }
    // Frees what a half-finished paint left behind; the report stays, so its warnings can still be
    // read.
    map->painted = {};
    return 1;
}

// Without a finished picture the result is null and the sizes are those of an empty area, 0. The
// pixels remain the handle's, and the next paint replaces them.
const uint8_t* TessellaMapGetPixels(TessellaMap* map, int32_t* width, int32_t* height,
                                    int32_t* stride) {
    const bool ready = map && map->paintedOk;
    const tessella::maps::PixelArea none;
    const tessella::maps::PixelArea& area = ready ? map->painted.area : none;
    if (width) *width = area.width;
    if (height) *height = area.height;
    if (stride) *stride = area.stride;
    return ready ? area.pixels : nullptr;
}

const char* TessellaMapGetFailure(TessellaMap* map) {
    return map ? map->failure.c_str() : "no picture request";
}

// The text lives in the handle and is overwritten by the next call, so a caller wanting two items
// must copy the first.
const char* TessellaMapGetReport(TessellaMap* map, const char* item) {
    if (!map || !item) return "";
    try {
        map->text = ReportItem(map->report, item);
    } catch (...) {
        map->text.clear();
    }
    return map->text.c_str();
}

int32_t TessellaMapValuesAreClasses(const float* values, int32_t width, int32_t height) {
    if (!values || width <= 0 || height <= 0) return 0;
    try {
        tessella::maps::CodeSurvey survey;
        // The row offset is multiplied as size_t, since j * width can pass the 32-bit range on a
        // large grid (50000 x 50000 cells).
        for (int32_t j = 0; j < height; ++j)
            survey.Add(values + static_cast<std::size_t>(j) * width,
                       static_cast<std::size_t>(width));
        const tessella::maps::PictureChoice choice = tessella::maps::ChoosePicture({}, survey);
        // Values judged to be classes still count as continuous when the survey met too many
        // codes.
        return choice.kind == tessella::maps::PictureKind::Classes && !survey.TooManyCodes();
    } catch (...) {
        return 0;  // out of memory: the plain picture
    }
}

int32_t TessellaMapClassColour(int32_t index) {
    if (index < 0) return 0;
    const tessella::maps::Rgba c =
        tessella::maps::BuiltInClassColour(static_cast<std::size_t>(index));
    // Packed as 0x00RRGGBB: red 255, green 128, blue 0 give 0xFF8000. A negative index gives 0,
    // which reads as black.
    return static_cast<int32_t>(c.r) << 16 | c.g << 8 | c.b;
}

}  // extern "C"
