// What a picture request says and what painting it reports: the types the
// painter, the option reader and the overlays share, kept apart from the
// painter so that those pieces need not include it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "maps/colour_ramp.h"
#include "maps/gdal_scope.h"
#include "maps/legend.h"
#include "maps/picture_choice.h"
#include "maps/relief.h"
#include "maps/stretch.h"
#include "maps/text_renderer.h"
#include "tessella_maps.h"

namespace tessella::maps {

// Pictures are bounded before anything is allocated.
constexpr int32_t kMaxPictureSide = TESSELLA_MAPS_MAX_SIDE;

struct OverlayRequest {
    std::string path;
    std::string layer;           // empty: every layer of the dataset
    std::optional<Rgba> colour;  // empty: one of the default overlay colours
};

struct MapRequest {
    std::string path;        // what GDAL and the engine open
    DatasetPtr dataset;      // the host's opening of path, referenced; null: path is opened
    std::string sourceName;  // the file as the user named it; empty: path
    std::string output;      // empty: the picture is painted and kept, no file written
    int32_t width = 0;       // 0: the raster's width
    bool forceClasses = false;
    bool forceContinuous = false;
    bool exact = false;  // read every cell through the engine, whatever the size
    std::string ramp;    // a named ramp; empty: grey
    std::string coloursFile;
    std::optional<std::pair<double, double>> range;
    std::optional<Stretch> stretch;  // empty: min-max, or the 2-98 % cut of imagery
    int band = 0;                    // --band N: band N alone (0: band 1, or a composite)
    std::vector<int> bands;          // --bands R,G,B: a composite of these bands
    ReliefRequest relief;
    std::optional<Rgba> nodataColour;
    bool checkerboard = false;
    std::vector<OverlayRequest> overlays;
    std::string labelField;     // empty: markers without labels
    std::string labelPriority;  // a numeric field: higher values keep their labels first
    bool legend = false;
    bool worldFile = false;  // a world file and an .aux.xml beside the picture
    std::string maskPath;    // empty: no mask
    float maskValue = 0;
    std::vector<float> highlight;
    // 0..1 while painting pictures of 4 Mpixels or more; may be empty.
    std::function<void(double)> progress;
    // Called with the report complete, its files staged, just before they
    // are put in place: what can still fail (a host composing its messages)
    // happens here, where the earlier files are still whole. False: nothing
    // is put in place. May be empty.
    std::function<bool()> beforeCommit;
};

struct MapReport {
    PictureChoice choice;
    std::vector<std::string> warnings;
    std::vector<std::string> written;  // the files made (from just before they are put in place)
    int32_t width = 0, height = 0;
    int bands = 0;
    bool preview = false;
    double readSeconds = 0, paintSeconds = 0, encodeSeconds = 0;
};

// The engine's display bitmap, released with its owner.
class BitmapOwner {
  public:
    BitmapOwner() = default;
    explicit BitmapOwner(void* bitmap) : bitmap_(bitmap) {}
    ~BitmapOwner();
    BitmapOwner(BitmapOwner&& other) noexcept : bitmap_(other.bitmap_) { other.bitmap_ = nullptr; }
    BitmapOwner& operator=(BitmapOwner&& other) noexcept;
    BitmapOwner(const BitmapOwner&) = delete;
    BitmapOwner& operator=(const BitmapOwner&) = delete;
    void* get() const { return bitmap_; }

  private:
    void* bitmap_ = nullptr;
};

// A finished picture: its pixels (in the bitmap) and its legend.
struct PaintedMap {
    BitmapOwner bitmap;
    PixelArea area;                     // the bitmap's pixels, bytes blue, green, red, opacity
    bool smooth = false;                // a ramp picture rather than flat class areas
    std::optional<LegendImage> legend;  // made when the request asks for one
    // Where the picture lies: its pixels' geotransform and the raster's
    // system, when the raster has a geotransform.
    bool georeferenced = false;
    std::array<double, 6> transform{0, 1, 0, 0, 0, 1};
    std::string wkt;
};

}  // namespace tessella::maps
