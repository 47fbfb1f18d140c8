// The render pipeline. The engine paints; the program decides what it is
// handed:
// - continuous pictures: values scaled to 0..1 over the chosen range and a
//   palette set with SetGrayScaleColors after the start;
// - class pictures: each code the picture shows becomes a display class
//   1..253 with its own colour, so no code is lost to the byte's wrap-around;
// - missing cells: passed as the engine's missing markers (-9999, class 255)
//   and, once the rows are in, made transparent or painted in the colour
//   asked for, before the overlays are drawn over them by a second
//   completion of the same bitmap.
#include "maps/map_painter.h"

#include <ogr_srs_api.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "maps/class_colours.h"
#include "maps/composite.h"
#include "maps/legend.h"
#include "maps/map_overlays.h"
#include "maps/point_markers.h"
#include "maps/raster_source.h"
#include "maps/relief.h"
#include "maps/text_renderer.h"
#include "maps/vector_copy.h"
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

// The palette index the display takes for a scaled value (NaN, which a range
// with an infinite end gives, as 0: never an index outside the palette).
int PaletteIndex(float v) {
    return !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : static_cast<int>(v * 255.0f);
}

// The range a continuous picture spans.
std::pair<double, double> PictureRange(const MapRequest& request, LayerHandle* layer,
                                       std::vector<float>& sample, std::pair<float, float> finite) {
    if (request.range) return *request.range;
    float minValue = 0, maxValue = 0;
    GetLayerValueRange(layer, &minValue, &maxValue);
    // An infinite cell would stretch the ramp over nothing: the finite
    // values the picture shows span it then.
    if (!std::isfinite(minValue) || !std::isfinite(maxValue)) {
        minValue = finite.first <= finite.second ? finite.first : 0.0f;
        maxValue = finite.first <= finite.second ? finite.second : 0.0f;
    }
    if (request.stretch) return StretchSpan(*request.stretch, sample, {minValue, maxValue});
    return {minValue, maxValue};
}

// The first option given that only a ramp uses, or empty.
std::string RampOption(const MapRequest& request) {
    if (!request.ramp.empty()) return "--ramp";
    if (request.stretch) return "--stretch";
    if (request.range) return "--range";
    return {};
}

// The first option given that asks for a continuous picture, or empty. The
// relief is one: it shades the values themselves (and shades classes only
// when --classes says so).
std::string ContinuousOption(const MapRequest& request) {
    return request.relief.on ? "--hillshade" : RampOption(request);
}

PictureFacts FactsForChoice(const MapRequest& request, const SourceFacts& facts) {
    PictureFacts choice;
    choice.colourTable = facts.colourTable;
    choice.categoryNames = facts.categoryNames;
    choice.thematicTable = facts.thematicTable;
    choice.forceClasses = request.forceClasses;
    choice.forceContinuous = request.forceContinuous;
    choice.continuousOption = ContinuousOption(request);
    return choice;
}

}  // namespace

namespace {

// The frame of the picture: the raster's origin, and cells the size of a
// pixel; for a raster that rotates or shears, its own cell space (the
// overlays are moved into it).
MapFrame PictureFrame(const GeoTransform& geoTransform, int32_t rasterWidth, int32_t rasterHeight,
                      int32_t width, int32_t height) {
    const GeoTransform g =
        RotatesOrShears(geoTransform) ? GeoTransform{0, 1, 0, 0, 0, 1} : geoTransform;
    return {g[0], g[3], g[1] * rasterWidth / width, g[5] * rasterHeight / height};
}

// Completes the bitmap under construction in the picture's frame and hands
// over its pixels; false, with the reason, when a bitmap of the picture's
// size cannot be had.
bool CompleteInFrame(const GeoTransform& geoTransform, int32_t rasterWidth, int32_t rasterHeight,
                     int32_t width, int32_t height, PaintedMap& painted, MapFrame& frame,
                     PixelArea& area, std::string& error) {
    frame = PictureFrame(geoTransform, rasterWidth, rasterHeight, width, height);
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
    area = PixelArea{const_cast<uint8_t*>(pixels), width, height, stride};
    return true;
}

// The geotransform of the picture's pixels: the raster's, its cells scaled
// to the pixels.
// The shade of each picture pixel. A picture with more pixels than the layer
// has cells repeats cells, and shaded after that, every repeated row and
// column reads as a flat step: a lattice over the relief. Such a picture is
// shaded on the layer's own cells and the shade sampled as the values are.
std::vector<uint8_t> PictureShade(LayerHandle* layer, const PictureLayer& source,
                                  const std::vector<float>& elevations, int32_t width,
                                  int32_t height, const MapFrame& frame,
                                  const ReliefRequest& relief) {
    if (width <= source.width && height <= source.height)
        return Hillshade(elevations, width, height, frame.cellX, frame.cellY, relief);
    std::vector<int32_t> identity(static_cast<std::size_t>(source.width));
    for (int32_t i = 0; i < source.width; ++i)
        identity[i] = i;
    std::vector<float> cells(static_cast<std::size_t>(source.width) * source.height);
    for (int32_t j = 0; j < source.height; ++j)
        LayerGetScaledFloatRow(layer, j, &cells[static_cast<std::size_t>(j) * source.width],
                               identity.data(), source.width);
    const std::vector<uint8_t> cellShade =
        Hillshade(cells, source.width, source.height, frame.cellX * width / source.width,
                  frame.cellY * height / source.height, relief);
    std::vector<uint8_t> shade(static_cast<std::size_t>(width) * height);
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i)
            shade[static_cast<std::size_t>(j) * width + i] =
                cellShade[static_cast<std::size_t>(source.rows[j]) * source.width +
                          source.columns[i]];
    return shade;
}

void Georeference(const GeoTransform& g, bool georeferenced, const std::string& wkt,
                  int32_t rasterWidth, int32_t rasterHeight, int32_t width, int32_t height,
                  PaintedMap& painted) {
    const double sx = static_cast<double>(rasterWidth) / width;
    const double sy = static_cast<double>(rasterHeight) / height;
    painted.georeferenced = georeferenced;
    painted.transform = {g[0], g[1] * sx, g[2] * sy, g[3], g[4] * sx, g[5] * sy};
    painted.wkt = wkt;
}

// A geographic coordinate system: cells measured in degrees.
bool InDegrees(const std::string& wkt) {
    if (wkt.empty()) return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    const bool geographic =
        OSRSetFromUserInput(srs, wkt.c_str()) == OGRERR_NONE && OSRIsGeographic(srs);
    OSRDestroySpatialReference(srs);
    return geographic;
}

// Overlays on a raster that rotates or shears go through the inverse of its
// geotransform; one without an inverse cannot place them.
bool CellSpaceFor(const MapRequest& request, const GeoTransform& geoTransform,
                  std::optional<GeoTransform>& toCells, MapReport& report, std::string& error) {
    if (!RotatesOrShears(geoTransform) || request.overlays.empty()) return true;
    GeoTransform inverse;
    if (!InverseOf(geoTransform, inverse)) {
        error =
            "--overlay: the raster's geotransform cannot be inverted, so overlays cannot be "
            "placed on it";
        return false;
    }
    toCells = inverse;
    report.warnings.push_back(
        "the raster's geotransform rotates or shears its grid: the picture shows the grid as it "
        "is stored, with the overlays moved onto it");
    return true;
}

// A composite: the engine builds the bitmap (for the overlays it draws), the
// bands give its pixels.
bool PaintCompositeMap(const MapRequest& request, const SourceFacts& facts,
                       const CompositeChoice& composite, int32_t width, int32_t height,
                       MapReport& report, PaintedMap& painted, std::string& error) {
    const Clock::time_point start = Clock::now();
    report.choice = {PictureKind::Composite, composite.reason};
    report.width = width;
    report.height = height;
    if (request.legend)
        report.warnings.push_back("a colour composite has no legend; --legend is left out");
    if (request.relief.on)
        report.warnings.push_back(
            "a colour composite is not shaded; choose one band with --band N for --hillshade");
    OverlayListScope overlayScope;
    std::vector<ParsedOverlay> overlays;
    std::optional<GeoTransform> toCells;
    if (!CellSpaceFor(request, facts.geoTransform, toCells, report, error) ||
        !PrepareOverlays(request, facts.wkt, toCells ? &*toCells : nullptr, overlays, report,
                         error))
        return false;
    StartBuildClassifiedBitmap(width, height);
    const std::vector<float> blank(static_cast<std::size_t>(width), 0.0f);
    for (int32_t j = 0; j < height; ++j)
        AddGrayBitmapRow(blank.data(), nullptr, nullptr, nullptr);
    MapFrame frame;
    PixelArea area;
    if (!CompleteInFrame(facts.geoTransform, facts.width, facts.height, width, height, painted,
                         frame, area, error))
        return false;
    if (!PaintComposite(request.path, composite, request.stretch, area, error)) return false;
    report.readSeconds = SecondsSince(start);
    DrawOverlays(request, overlays, frame, area, report);
    painted.area = area;
    painted.smooth = true;
    Georeference(facts.geoTransform, facts.georeferenced, facts.wkt, facts.width, facts.height,
                 width, height, painted);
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

Rgba OverlayColourAt(std::size_t index) {
    static const Rgba kColours[] = {{0xC0, 0x00, 0x00, 255},
                                    {0x00, 0x40, 0xC0, 255},
                                    {0x00, 0x80, 0x00, 255},
                                    {0x80, 0x00, 0x80, 255},
                                    {0x00, 0x00, 0x00, 255}};
    return kColours[index % (sizeof kColours / sizeof kColours[0])];
}

bool PaintMap(const MapRequest& request, MapReport& report, PaintedMap& painted,
              std::string& error) {
    // Everything that can be refused without reading the raster comes first.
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
    ColourRamp ramp;
    bool userRamp = false;
    if (!request.coloursFile.empty()) {
        std::string reason;
        if (!ReadColourRamp(request.coloursFile, ramp, reason)) {
            error = "--colours: " + reason;
            return false;
        }
        userRamp = true;
    } else {
        const std::string name = request.ramp.empty() ? "grey" : request.ramp;
        std::optional<ColourRamp> named = NamedRamp(name);
        if (!named) {
            std::string names;
            for (const std::string& known : RampNames())
                names += (names.empty() ? "" : ", ") + known;
            error = "--ramp " + Quoted(name) + ": unknown ramp; known ramps: " + names;
            return false;
        }
        ramp = *named;
    }

    const Clock::time_point readStart = Clock::now();
    SourceFacts facts;
    std::string gdalReason;
    const bool gdalReads = ReadSourceFacts(request.path, facts, gdalReason);

    // The picture's size, from the raster's size when GDAL tells it; else
    // the engine's opening (its own formats) tells it below.
    PictureLayer source;
    auto pictureSize = [&](int32_t rasterWidth, int32_t rasterHeight, int32_t& w,
                           int32_t& h) -> bool {
        if (rasterWidth <= 0 || rasterHeight <= 0) {
            error = Quoted(request.sourceName.empty() ? request.path : request.sourceName) +
                    " has no cells";
            return false;
        }
        w = request.width > 0 ? request.width : rasterWidth;
        const int64_t tall =
            (static_cast<int64_t>(w) * rasterHeight + rasterWidth / 2) / rasterWidth;
        h = static_cast<int32_t>(std::clamp<int64_t>(tall, 1, INT32_MAX));
        if (w > kMaxPictureSide || tall > kMaxPictureSide) {
            error = (request.width > 0 ? "--width " + std::to_string(w)
                                       : std::string("a full-size picture")) +
                    ": the picture would be " + std::to_string(w) + " x " + std::to_string(tall) +
                    " pixels, more than " + std::to_string(kMaxPictureSide) +
                    " a side; choose a smaller --width";
            return false;
        }
        return true;
    };
    int32_t width = 0, height = 0;
    const bool preview =
        gdalReads && !request.exact && (request.width > 0 && request.width < facts.width);
    if (gdalReads && !pictureSize(facts.width, facts.height, width, height)) return false;
    // Bitmap and opacity of the picture, and a copy of it for the JPEG and
    // WEBP encoders, plus the cells still to be read: a preview holds the
    // read values twice (read buffer, layer), a full opening the whole grid
    // with its bins.
    auto memoryFits = [&](uint64_t cellsToRead) {
        const uint64_t pixels = static_cast<uint64_t>(width) * height;
        const uint64_t need = pixels * 9 + cellsToRead * 5;
        const uint64_t available = AvailableMemory();
        if (need <= available) return true;
        error = (request.width > 0 ? "--width " + std::to_string(width)
                                   : std::string("a full-size picture")) +
                ": a " + std::to_string(width) + " x " + std::to_string(height) +
                " picture of this raster needs about " + std::to_string(need >> 20) +
                " MiB, more than the " + std::to_string(available >> 20) +
                " MiB available; choose a smaller --width";
        return false;
    };
    if (gdalReads && !memoryFits(preview ? 2 * static_cast<uint64_t>(width) * height
                                         : static_cast<uint64_t>(facts.width) * facts.height))
        return false;
    if (!request.bands.empty() && !gdalReads) {
        error = "--bands: GDAL cannot read '" + request.path + "' as a raster of bands";
        return false;
    }
    CompositeChoice composite;
    if (gdalReads && !ChooseComposite(request.path, request.bands, request.stretch.has_value(),
                                      composite, error))
        return false;
    if (composite.active)
        return PaintCompositeMap(request, facts, composite, width, height, report, painted, error);
    if (preview) {
        if (!OpenPreviewLayer(request.path, facts, width, height, source, error)) return false;
    } else {
        if (!OpenFullLayer(request.path, source, error)) {
            // Not a GDAL raster and not one of the engine's own formats.
            if (!gdalReads) error = gdalReason;
            return false;
        }
        // The engine's own formats tell their size only once opened.
        if (!gdalReads &&
            (!pictureSize(source.width, source.height, width, height) || !memoryFits(0)))
            return false;
        SamplePicture(source, width, height);
    }
    LayerHandle* layer = source.layer.get();
    report.readSeconds = SecondsSince(readStart);
    report.preview = source.preview;
    report.width = width;
    report.height = height;

    const Clock::time_point paintStart = Clock::now();
    // One pass over the picture's values: the codes it shows and a sample
    // for percentiles.
    CodeSurvey survey;
    std::vector<float> values(static_cast<std::size_t>(width));
    std::vector<float> sample;
    const uint64_t pixelCount = static_cast<uint64_t>(width) * height;
    const uint64_t sampleStep = std::max<uint64_t>(1, pixelCount / (1u << 20));
    uint64_t seen = 0;
    std::pair<float, float> finite{INFINITY, -INFINITY};
    for (int32_t j = 0; j < height; ++j) {
        LayerGetScaledFloatRow(layer, source.rows[j], values.data(), source.columns.data(), width);
        survey.Add(values.data(), values.size());
        for (float v : values)
            if (std::isfinite(v) && v != -9999.0f) {
                finite.first = std::min(finite.first, v);
                finite.second = std::max(finite.second, v);
            }
        if (request.stretch)
            for (float v : values)
                if (std::isfinite(v) && v != -9999.0f && seen++ % sampleStep == 0)
                    sample.push_back(v);
    }
    report.choice = ChoosePicture(FactsForChoice(request, facts), survey);
    if (request.forceClasses && !RampOption(request).empty())
        report.warnings.push_back(RampOption(request) +
                                  " has no effect on the class picture --classes asks for");
    const bool classes = report.choice.kind == PictureKind::Classes;
    if (classes && survey.TooManyCodes()) {
        if (request.forceClasses) {
            error = "--classes: the picture shows more than " + std::to_string(kMaxClasses) +
                    " distinct values, too many for classes; leave out --classes";
            return false;
        }
        report.choice = {PictureKind::Continuous,
                         "more than " + std::to_string(kMaxClasses) + " codes"};
    }

    std::optional<ClassColours> classColours;
    Palette palette;
    std::pair<double, double> range{0, 0};
    if (report.choice.kind == PictureKind::Classes) {
        classColours.emplace(survey.Codes(), facts.classes, userRamp ? &ramp : nullptr);
    } else {
        range = PictureRange(request, layer, sample, finite);
        palette = ContinuousPalette(ramp, range.first, range.second);
    }
    const bool asClasses = classColours.has_value();

    PictureLayerPtr mask;
    std::vector<float> maskSource;
    std::vector<int32_t> maskColumns;
    std::vector<uint8_t> maskRow;
    int32_t maskWidth = 0, maskHeight = 0;
    if (!request.maskPath.empty()) {
        mask.reset(OpenDataLayer(request.maskPath.c_str()));
        if (mask) GetLayerSize(mask.get(), &maskWidth, &maskHeight);
        const int32_t rasterWidth = gdalReads ? facts.width : source.width;
        const int32_t rasterHeight = gdalReads ? facts.height : source.height;
        if (!mask || maskWidth != rasterWidth || maskHeight != rasterHeight) {
            error = "--mask " + Quoted(request.maskPath) +
                    (mask ? ": not " + std::to_string(rasterWidth) + " x " +
                                std::to_string(rasterHeight) + " cells like the raster"
                          : ": cannot open it as a raster");
            return false;
        }
        maskSource.resize(static_cast<std::size_t>(maskWidth));
        maskRow.resize(static_cast<std::size_t>(width));
        maskColumns.resize(static_cast<std::size_t>(width));
        for (int32_t i = 0; i < width; ++i)
            maskColumns[i] = CellUnder(i, width, maskWidth);
    }

    OverlayListScope overlayScope;
    std::vector<ParsedOverlay> overlays;
    std::optional<GeoTransform> toCells;
    if (!CellSpaceFor(request, source.geoTransform, toCells, report, error) ||
        !PrepareOverlays(request, source.wkt, toCells ? &*toCells : nullptr, overlays, report,
                         error))
        return false;

    const bool highlight = !request.highlight.empty();
    if (highlight) {
        LayerLiveReport(layer, request.highlight[0]);
        for (std::size_t i = 1; i < request.highlight.size(); ++i)
            LayerLiveReportAddItem(request.highlight[i]);
    }

    // Rows, with the opacity of every pixel kept beside them.
    std::vector<uint8_t> opacity(pixelCount);
    std::vector<float> scaled(static_cast<std::size_t>(width));
    std::vector<uint8_t> codes(static_cast<std::size_t>(width));
    const float low = static_cast<float>(range.first);
    const float span = static_cast<float>(range.second - range.first);
    const bool showProgress = request.progress && pixelCount >= (1u << 22);
    const bool opaqueRamp =
        std::all_of(palette.alpha.begin(), palette.alpha.end(), [](uint8_t a) { return a == 255; });
    std::vector<float> elevations(request.relief.on ? pixelCount : 0);
    StartBuildClassifiedBitmap(width, height);
    if (!asClasses) SetGrayScaleColors(palette.entries.data());
    for (int32_t j = 0; j < height; ++j) {
        LayerGetScaledFloatRow(layer, source.rows[j], values.data(), source.columns.data(), width);
        if (request.relief.on)
            std::copy(values.begin(), values.end(),
                      elevations.begin() + static_cast<std::ptrdiff_t>(j) * width);
        uint8_t* alpha = &opacity[static_cast<std::size_t>(j) * width];
        if (mask) {
            LayerGetFloatRow(mask.get(), CellUnder(j, height, maskHeight), maskSource.data());
            for (int32_t i = 0; i < width; ++i)
                maskRow[i] = maskSource[maskColumns[i]] == request.maskValue ? 1 : 0;
        }
        const uint8_t* maskArg = mask ? maskRow.data() : nullptr;
        const float* liveArg = highlight ? values.data() : nullptr;
        if (asClasses) {
            for (int32_t i = 0; i < width; ++i) {
                codes[i] = classColours->ClassOf(values[i]);
                alpha[i] = codes[i] == 255 ? 0 : classColours->alpha()[codes[i]];
            }
            AddClassifiedBitmapRow(codes.data(), classColours->table().data(), maskArg, liveArg,
                                   nullptr);
        } else {
            // Branch-free, so the compiler can work on several pixels at once;
            // the ramp's own opacity only when it has any.
            const bool spread = span > 0.0f;
            for (int32_t i = 0; i < width; ++i) {
                const float v = values[i];
                const bool missing = std::isnan(v) || v == -9999.0f;
                scaled[i] = missing ? -9999.0f : spread ? (v - low) / span : 0.0f;
                alpha[i] = missing ? 0 : 255;
            }
            if (!opaqueRamp)
                for (int32_t i = 0; i < width; ++i)
                    if (alpha[i]) alpha[i] = palette.alpha[PaletteIndex(scaled[i])];
            AddGrayBitmapRow(scaled.data(), maskArg, liveArg, nullptr);
        }
        if (mask)
            for (int32_t i = 0; i < width; ++i)
                if (!maskRow[i] && alpha[i] != 0) alpha[i] = 255;  // masked cells are painted
        if (showProgress && (j & 63) == 0) request.progress(static_cast<double>(j) / height);
    }

    // The bitmap is ours from its completion on; its memory is written here.
    MapFrame frame;
    PixelArea area;
    if (!CompleteInFrame(source.geoTransform, source.width, source.height, width, height, painted,
                         frame, area, error))
        return false;
    const bool fileMissing = userRamp && ramp.missing.has_value();
    const bool paintMissing =
        request.checkerboard || request.nodataColour.has_value() || fileMissing;
    Rgba fill;
    if (request.nodataColour)
        fill = *request.nodataColour;
    else if (fileMissing)
        fill = *ramp.missing;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = area.pixels + static_cast<std::size_t>(y) * area.stride;
        const uint8_t* alpha = &opacity[static_cast<std::size_t>(y) * width];
        for (int32_t x = 0; x < width; ++x, p += 4) {
            if (alpha[x] == 0 && paintMissing) {
                if (!request.checkerboard) {
                    p[0] = fill.b;
                    p[1] = fill.g;
                    p[2] = fill.r;
                    p[3] = fill.a;
                } else {
                    p[3] = 255;
                }
            } else {
                p[3] = alpha[x];
                if (alpha[x] == 0) p[0] = p[1] = p[2] = 0;
            }
        }
    }
    opacity = {};
    if (request.relief.on) {
        if (request.relief.scale == 1 && InDegrees(source.wkt))
            report.warnings.push_back(
                "the raster is in degrees: with heights in metres give --scale 111120, or the "
                "relief comes out nearly flat");
        // Alone, the shade is the picture; under a ramp or classes, it shades them.
        const bool alone = !asClasses && request.ramp.empty() && request.coloursFile.empty();
        ShadePixels(area,
                    PictureShade(layer, source, elevations, width, height, frame, request.relief),
                    alone);
    }
    DrawOverlays(request, overlays, frame, area, report);
    if (showProgress) request.progress(1.0);
    report.paintSeconds = SecondsSince(paintStart);

    painted.area = area;
    painted.smooth = !asClasses;
    // The engine's own formats always carry a geotransform.
    Georeference(source.geoTransform, !gdalReads || facts.georeferenced, source.wkt, source.width,
                 source.height, width, height, painted);
    if (request.legend) {
        TextRenderer text(12);
        // The ramp's ends in physical units; classes keep their raw codes.
        const auto physical = [&facts](double raw) { return raw * facts.scale + facts.offset; };
        painted.legend =
            asClasses ? ClassLegend(classColours->entries(), text)
                      : RampLegend(palette, physical(range.first), physical(range.second), text);
    }
    return true;
}

}  // namespace tessella::maps
