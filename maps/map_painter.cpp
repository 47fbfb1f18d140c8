// The render pipeline. The engine paints; the program decides what it is
// handed:
// - continuous pictures: values scaled to 0..1 over the chosen range and a
//   palette set with SetGrayScaleColors after the start;
// - class pictures: each code the picture shows becomes a display class
//   1..253 with its own colour, so no code is lost to the byte's wrap-around;
// - missing cells: passed as the engine's missing markers (its missing
//   value, class 255) and, once the rows are in, made transparent or painted
//   in the colour asked for, before the overlays are drawn over them by a
//   second completion of the same bitmap.
// A picture goes request, checked request, plan, source (opened once),
// survey and look, mask, painted rows, opacity, finished picture; each stage
// hands the next a small record.
#include "maps/map_painter.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "maps/composite.h"
#include "maps/map_overlays.h"
#include "maps/map_stages.h"
#include "tessella.h"

namespace tessella::maps {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Bytes the machine can still give, from the kernel's estimate.
uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:") return kilobytes * 1024;
    return UINT64_MAX;
}

// The ramp the request names: a colour file, a named ramp, or grey.
bool ReadRequestRamp(const MapRequest& request, CheckedRequest& checked, std::string& error) {
    if (!request.coloursFile.empty()) {
        std::string reason;
        if (!ReadColourRamp(request.coloursFile, checked.ramp, reason)) {
            error = "--colours: " + reason;
            return false;
        }
        checked.userRamp = true;
        return true;
    }
    const std::string name = request.ramp.empty() ? "grey" : request.ramp;
    std::optional<ColourRamp> named = NamedRamp(name);
    if (!named) {
        std::string names;
        for (const std::string& known : RampNames())
            names += (names.empty() ? "" : ", ") + known;
        error = "--ramp " + Quoted(name) + ": unknown ramp; known ramps: " + names;
        return false;
    }
    checked.ramp = *named;
    return true;
}

// Everything that can be refused without reading the raster.
bool CheckRequest(const MapRequest& request, CheckedRequest& checked, std::string& error) {
    if (!request.output.empty() && !CheckMapOutput(request, error)) return false;
    if (request.forceClasses && request.forceContinuous) {
        error = "--classes and --continuous exclude each other";
        return false;
    }
    if (request.width < 0 || request.width > kMaxPictureSide) {
        error = "--width " + std::to_string(request.width) + ": must be 1 to " +
                std::to_string(kMaxPictureSide);
        return false;
    }
    return ReadRequestRamp(request, checked, error);
}

std::string WidthOption(const MapRequest& request, int32_t width) {
    return request.width > 0 ? "--width " + std::to_string(width)
                             : std::string("a full-size picture");
}

// The picture's size from the raster's, refused past the largest side.
bool SizePicture(const MapRequest& request, int32_t rasterWidth, int32_t rasterHeight,
                 PicturePlan& plan, std::string& error) {
    if (rasterWidth <= 0 || rasterHeight <= 0) {
        error = Quoted(request.sourceName.empty() ? request.path : request.sourceName) +
                " has no cells";
        return false;
    }
    const int32_t w = request.width > 0 ? request.width : rasterWidth;
    const int64_t tall = (static_cast<int64_t>(w) * rasterHeight + rasterWidth / 2) / rasterWidth;
    plan.width = w;
    plan.height = static_cast<int32_t>(std::clamp<int64_t>(tall, 1, INT32_MAX));
    if (w <= kMaxPictureSide && tall <= kMaxPictureSide) return true;
    error = WidthOption(request, w) + ": the picture would be " + std::to_string(w) + " x " +
            std::to_string(tall) + " pixels, more than " + std::to_string(kMaxPictureSide) +
            " a side; choose a smaller --width";
    return false;
}

// Bitmap and opacity of the picture, and a copy of it for the JPEG and WEBP
// encoders, plus the cells still to be read: a preview holds the read values
// twice (read buffer, layer), a full opening the whole grid with its bins.
bool MemoryFits(const MapRequest& request, const PicturePlan& plan, uint64_t cellsToRead,
                std::string& error) {
    const uint64_t need = plan.Pixels() * 9 + cellsToRead * 5;
    const uint64_t available = AvailableMemory();
    if (need <= available) return true;
    error = WidthOption(request, plan.width) + ": a " + std::to_string(plan.width) + " x " +
            std::to_string(plan.height) + " picture of this raster needs about " +
            std::to_string(need >> 20) + " MiB, more than the " + std::to_string(available >> 20) +
            " MiB available; choose a smaller --width";
    return false;
}

// The plan from what GDAL tells; a raster only the engine reads is sized
// once the engine has opened it (OpenPictureLayer).
bool PlanPicture(const MapRequest& request, const RasterSource& raster, PicturePlan& plan,
                 std::string& error) {
    if (!raster.ReadByGdal()) return true;
    const SourceFacts& facts = raster.facts;
    plan.preview = !request.exact && request.width > 0 && request.width < facts.width;
    const uint64_t cells = plan.preview ? 0 : static_cast<uint64_t>(facts.width) * facts.height;
    return SizePicture(request, facts.width, facts.height, plan, error) &&
           MemoryFits(request, plan, plan.preview ? 2 * plan.Pixels() : cells, error);
}

// A composite of three bands, when the request or the file's bands ask for
// one; band N past the first is a single band.
bool ChooseMapComposite(const MapRequest& request, const RasterSource& raster,
                        CompositeChoice& composite, std::string& error) {
    if (!request.bands.empty() && !raster.ReadByGdal()) {
        error = "--bands: GDAL cannot read '" + request.path + "' as a raster of bands";
        return false;
    }
    if (!raster.ReadByGdal() || raster.bandNumber > 1) return true;
    return ChooseComposite(raster.dataset.get(), request.bands, request.stretch.has_value(),
                           composite, error);
}

// The layer the picture's values come from: a preview read through GDAL's
// handle, or the engine's opening of the whole grid.
bool OpenPictureLayer(const MapRequest& request, const RasterSource& raster, PicturePlan& plan,
                      PictureLayer& layer, std::string& error) {
    if (plan.preview)
        return OpenPreviewLayer(request.path, raster, plan.width, plan.height, layer, error);
    if (!OpenFullLayer(request.path, raster.bandNumber, layer, error)) {
        // Not a GDAL raster and not one of the engine's own formats.
        if (!raster.ReadByGdal()) error = raster.reason;
        return false;
    }
    // The engine's own formats tell their size only once opened.
    if (!raster.ReadByGdal() && (!SizePicture(request, layer.width, layer.height, plan, error) ||
                                 !MemoryFits(request, plan, 0, error)))
        return false;
    SamplePicture(layer, plan.width, plan.height);
    return true;
}

// The frame of the picture: the raster's origin, and cells the size of a
// pixel; for a raster that rotates or shears, its own cell space (the
// overlays are moved into it).
MapFrame PictureFrame(const GeoTransform& geoTransform, int32_t rasterWidth, int32_t rasterHeight,
                      int32_t width, int32_t height) {
    const GeoTransform g =
        RotatesOrShears(geoTransform) ? GeoTransform{0, 1, 0, 0, 0, 1} : geoTransform;
    return {g[0], g[3], g[1] * rasterWidth / width, g[5] * rasterHeight / height};
}

// Where the picture lies: the raster's grid, its cells and extent.
struct PictureGrid {
    GeoTransform geoTransform{0, 1, 0, 0, 0, 1};
    int32_t width = 0, height = 0;  // the grid's cells
    std::string wkt;
};

// The bitmap completed and its pixels, in the picture's frame.
struct FinishedBitmap {
    MapFrame frame;
    PixelArea area;
};

// Completes the bitmap under construction in the picture's frame and hands
// over its pixels; false, with the reason, when a bitmap of the picture's
// size cannot be had.
bool CompleteInFrame(const PictureGrid& grid, const PicturePlan& plan, PaintedMap& painted,
                     FinishedBitmap& bitmap, std::string& error) {
    const int32_t width = plan.width, height = plan.height;
    const MapFrame frame = PictureFrame(grid.geoTransform, grid.width, grid.height, width, height);
    bitmap.frame = frame;
    painted.bitmap =
        BitmapOwner(CompleteBuildBitmap(frame.originX, frame.originY, frame.cellX, frame.cellY));
    int32_t bitmapWidth = 0, bitmapHeight = 0, stride = 0;
    const uint8_t* pixels =
        painted.bitmap.get()
            ? GetBitmapPixels(painted.bitmap.get(), &bitmapWidth, &bitmapHeight, &stride)
            : nullptr;
    if (!pixels || bitmapWidth != width || bitmapHeight != height) {
        error =
            "cannot make a " + std::to_string(width) + " x " + std::to_string(height) + " picture";
        return false;
    }
    bitmap.area = PixelArea{const_cast<uint8_t*>(pixels), width, height, stride};
    return true;
}

// The geotransform of the picture's pixels: the raster's, its cells scaled
// to the pixels.
void Georeference(const PictureGrid& grid, bool georeferenced, const PicturePlan& plan,
                  PaintedMap& painted) {
    const GeoTransform& g = grid.geoTransform;
    const double sx = static_cast<double>(grid.width) / plan.width;
    const double sy = static_cast<double>(grid.height) / plan.height;
    painted.georeferenced = georeferenced;
    painted.transform = {g[0], g[1] * sx, g[2] * sy, g[3], g[4] * sx, g[5] * sy};
    painted.wkt = grid.wkt;
}

// Overlays on a raster that rotates or shears go through the inverse of its
// geotransform; one without an inverse cannot place them.
bool PrepareMapOverlays(const MapRequest& request, const PictureGrid& grid,
                        std::vector<ParsedOverlay>& overlays, MapReport& report,
                        std::string& error) {
    std::optional<GeoTransform> toCells;
    if (RotatesOrShears(grid.geoTransform) && !request.overlays.empty()) {
        GeoTransform inverse;
        if (!InverseOf(grid.geoTransform, inverse)) {
            error =
                "--overlay: the raster's geotransform cannot be inverted, so overlays cannot be "
                "placed on it";
            return false;
        }
        toCells = inverse;
        report.warnings.push_back(
            "the raster's geotransform rotates or shears its grid: the picture shows the grid as "
            "it is stored, with the overlays moved onto it");
    }
    return PrepareOverlays(request, grid.wkt, toCells ? &*toCells : nullptr, overlays, report,
                           error);
}

// A composite: the engine builds the bitmap (for the overlays it draws), the
// bands give its pixels.
bool PaintCompositeMap(const MapRequest& request, const RasterSource& raster,
                       const CompositeChoice& composite, const PicturePlan& plan, MapReport& report,
                       PaintedMap& painted, std::string& error) {
    const Clock::time_point start = Clock::now();
    const SourceFacts& facts = raster.facts;
    report.choice = {PictureKind::Composite, composite.reason};
    report.width = plan.width;
    report.height = plan.height;
    if (request.legend)
        report.warnings.push_back("a colour composite has no legend; --legend is left out");
    if (request.relief.on)
        report.warnings.push_back(
            "a colour composite is not shaded; choose one band with --band N for --hillshade");
    const PictureGrid grid{facts.geoTransform, facts.width, facts.height, facts.wkt};
    OverlayListScope overlayScope;
    std::vector<ParsedOverlay> overlays;
    if (!PrepareMapOverlays(request, grid, overlays, report, error)) return false;
    StartBuildClassifiedBitmap(plan.width, plan.height);
    const std::vector<float> blank(static_cast<std::size_t>(plan.width), 0.0f);
    for (int32_t j = 0; j < plan.height; ++j)
        AddGrayBitmapRow(blank.data(), nullptr, nullptr, nullptr);
    FinishedBitmap bitmap;
    if (!CompleteInFrame(grid, plan, painted, bitmap, error) ||
        !PaintComposite(raster.dataset.get(), composite, request.stretch, bitmap.area, error))
        return false;
    report.readSeconds = SecondsSince(start);
    DrawOverlays(request, overlays, bitmap.frame, bitmap.area, report);
    painted.area = bitmap.area;
    painted.smooth = true;
    Georeference(grid, facts.georeferenced, plan, painted);
    return true;
}

// The engine marks the highlighted values' cells as it paints the rows.
void StartHighlight(const MapRequest& request, const PictureLayer& layer) {
    if (request.highlight.empty()) return;
    LayerLiveReport(layer.layer.get(), request.highlight[0]);
    for (std::size_t i = 1; i < request.highlight.size(); ++i)
        LayerLiveReportAddItem(request.highlight[i]);
}

// The legend asked for: the ramp's ends in physical units; classes keep
// their raw codes.
void MakeLegend(const MapRequest& request, const SourceFacts& facts, const PictureLook& look,
                PaintedMap& painted) {
    if (!request.legend) return;
    TextRenderer text(12);
    const auto physical = [&facts](double raw) { return raw * facts.scale + facts.offset; };
    painted.legend = look.AsClasses() ? ClassLegend(look.classes->entries(), text)
                                      : RampLegend(look.palette, physical(look.range.first),
                                                   physical(look.range.second), text);
}

// A single band painted through the engine's bitmap, from the layer opened.
bool PaintBandMap(const MapRequest& request, const CheckedRequest& checked,
                  const RasterSource& raster, const PictureLayer& layer, const PicturePlan& plan,
                  MapReport& report, PaintedMap& painted, std::string& error) {
    const Clock::time_point paintStart = Clock::now();
    ValueSurvey survey = SurveyValues(request, layer, plan);
    PictureLook look;
    if (!ChooseLook(request, checked, raster.facts, survey, layer, look, report, error))
        return false;
    survey = {};
    const bool gdalReads = raster.ReadByGdal();
    PictureMask mask;
    if (!OpenMask(request, gdalReads ? raster.facts.width : layer.width,
                  gdalReads ? raster.facts.height : layer.height, plan.width, mask, error))
        return false;
    const PictureGrid grid{layer.geoTransform, layer.width, layer.height, layer.wkt};
    OverlayListScope overlayScope;
    std::vector<ParsedOverlay> overlays;
    if (!PrepareMapOverlays(request, grid, overlays, report, error)) return false;
    StartHighlight(request, layer);
    PaintedRows rows = PaintRows(request, look, layer, plan, mask);
    // The bitmap is ours from its completion on; its memory is written here.
    FinishedBitmap bitmap;
    if (!CompleteInFrame(grid, plan, painted, bitmap, error)) return false;
    ApplyOpacity(request, checked, rows.opacity, bitmap.area);
    rows.opacity = {};
    ShadeRelief(request, look, layer, rows.elevations, bitmap.frame, bitmap.area, report);
    DrawOverlays(request, overlays, bitmap.frame, bitmap.area, report);
    if (request.progress && plan.Pixels() >= (1u << 22)) request.progress(1.0);
    report.paintSeconds = SecondsSince(paintStart);
    painted.area = bitmap.area;
    painted.smooth = !look.AsClasses();
    // The engine's own formats always carry a geotransform.
    Georeference(grid, !gdalReads || raster.facts.georeferenced, plan, painted);
    MakeLegend(request, raster.facts, look, painted);
    return true;
}

}  // namespace

BitmapOwner::~BitmapOwner() {
    if (bitmap_) DisposeLayerBitmap(bitmap_);
}

BitmapOwner& BitmapOwner::operator=(BitmapOwner&& other) noexcept {
    if (this != &other) {
        if (bitmap_) DisposeLayerBitmap(bitmap_);
        bitmap_ = other.bitmap_;
        other.bitmap_ = nullptr;
    }
    return *this;
}

int32_t OpenMapSource(const MapRequest& request, MapSource& source, std::string& error) {
    const Clock::time_point start = Clock::now();
    RasterSource& raster = source.raster;
    OpenRasterSource(request.path, request.band, raster, request.dataset.get());
    source.openSeconds = SecondsSince(start);
    if (request.band <= 1) return 0;  // a raster GDAL cannot read is the engine's to open
    if (raster.engineOwn) {
        error = "--band " + std::to_string(request.band) + ": " + Quoted(request.path) +
                " is read by the engine itself, with one band";
        return 2;
    }
    if (!raster.opened) {
        error = "cannot open " + Quoted(request.path) + " as a raster" + raster.gdalMessage;
        return 1;
    }
    if (raster.bandNumber > raster.bandCount) {
        const int count = raster.bandCount;
        error = "--band " + std::to_string(request.band) + ": the raster has " +
                std::to_string(count) + (count == 1 ? " band" : " bands");
        return 2;
    }
    if (!raster.ReadByGdal()) {  // GDAL ran out of memory reading its facts
        error = raster.reason;
        return 1;
    }
    return 0;
}

bool PaintMap(const MapRequest& request, const MapSource& source, MapReport& report,
              PaintedMap& painted, std::string& error) {
    CheckedRequest checked;
    if (!CheckRequest(request, checked, error)) return false;
    const Clock::time_point readStart = Clock::now();
    const RasterSource& raster = source.raster;
    PicturePlan plan;
    if (!PlanPicture(request, raster, plan, error)) return false;
    CompositeChoice composite;
    if (!ChooseMapComposite(request, raster, composite, error)) return false;
    if (composite.active)
        return PaintCompositeMap(request, raster, composite, plan, report, painted, error);
    PictureLayer layer;
    if (!OpenPictureLayer(request, raster, plan, layer, error)) return false;
    report.readSeconds = source.openSeconds + SecondsSince(readStart);
    report.preview = layer.preview;
    report.width = plan.width;
    report.height = plan.height;
    return PaintBandMap(request, checked, raster, layer, plan, report, painted, error);
}

bool PaintMap(const MapRequest& request, MapReport& report, PaintedMap& painted,
              std::string& error) {
    MapSource source;
    return OpenMapSource(request, source, error) == 0 &&
           PaintMap(request, source, report, painted, error);
}

}  // namespace tessella::maps
