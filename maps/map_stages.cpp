/*
 * Turns an opened layer into the pixels of one picture, reading its values twice. SurveyValues
 * goes over the picture's pixels first and gathers codes, finite extremes and a sample; ChooseLook
 * makes of them either a class table or a palette with its range. PaintRows then reads the same
 * rows again and feeds them to the engine's bitmap under construction, keeping opacity and
 * elevations in buffers of its own. The caller completes that bitmap, and after that ApplyOpacity
 * and ShadeRelief write straight into its pixels. A mask, when there is one, must be opened before
 * the rows are painted.
 */
#include "maps/map_stages.h"

#include <ogr_srs_api.h>

#include <algorithm>

#include "maps/relief.h"

namespace tessella::maps {

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A value the picture shows: finite, and not the engine's missing marker.
bool ShownValue(float value) {
    return std::isfinite(value) && !MissingValue(value);
}

// The palette index the display takes for a scaled value (NaN, which a range
// with an infinite end gives, as 0: never an index outside the palette).
int PaletteIndex(float v) {
    // The negated test catches NaN along with zero and negatives, and 1 or more is settled before
    // the cast, so the cast sees only values inside the palette: 0.5 gives 127.5, cut to 127.
    return !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : static_cast<int>(v * 255.0f);
}

// The first option given that only a ramp uses, or empty.
std::string RampOption(const MapRequest& request) {
    // A colour file is not among these options, since ChooseLook hands its ramp to the classes
    // too.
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

// The range a continuous picture spans.
std::pair<double, double> PictureRange(const MapRequest& request, LayerHandle* layer,
                                       ValueSurvey& survey) {
    // An explicit range wins over everything: a stretch given with it is not applied.
    if (request.range) return *request.range;
    float minValue = 0, maxValue = 0;
    GetLayerValueRange(layer, &minValue, &maxValue);
    // An infinite cell would stretch the ramp over nothing: the finite
    // values the picture shows span it then.
    if (!std::isfinite(minValue) || !std::isfinite(maxValue)) {
        // The pair counts only when low <= high. Otherwise both ends become 0, and the zero span
        // makes AddRampRow scale every shown value to 0.
        const auto [low, high] = survey.finite;
        minValue = low <= high ? low : 0.0f;
        maxValue = low <= high ? high : 0.0f;
    }
    // The sample is filled only when SurveyValues was given a request with a stretch, so both must
    // work from the same request.
    if (request.stretch) return StretchSpan(*request.stretch, survey.sample, {minValue, maxValue});
    return {minValue, maxValue};
}

// A geographic coordinate system: cells measured in degrees.
bool InDegrees(const std::string& wkt) {
    if (wkt.empty()) return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // Text that GDAL cannot parse counts as not geographic; the handle is released on either
    // outcome.
    const bool geographic =
        OSRSetFromUserInput(srs, wkt.c_str()) == OGRERR_NONE && OSRIsGeographic(srs);
    OSRDestroySpatialReference(srs);
    return geographic;
}

// The shade of each picture pixel. A picture with more pixels than the layer
// has cells repeats cells, and shaded after that, every repeated row and
// column reads as a flat step: a lattice over the relief. Such a picture is
// shaded on the layer's own cells and the shade sampled as the values are.
std::vector<uint8_t> PictureShade(const PictureLayer& source, const std::vector<float>& elevations,
                                  int32_t width, int32_t height, const MapFrame& frame,
                                  const ReliefRequest& relief) {
    // With neither side larger than the layer's, the elevations PaintRows kept are shaded
    // directly, at the spacing of the picture's pixels.
    if (width <= source.width && height <= source.height)
        return Hillshade(elevations, width, height, frame.cellX, frame.cellY, relief);
    // A column map of 0, 1, 2 and so on makes the scaled reader return each row cell for cell.
    std::vector<int32_t> identity(static_cast<std::size_t>(source.width));
    for (int32_t i = 0; i < source.width; ++i)
        identity[i] = i;
    // This holds the layer's whole grid. Widening before the product keeps the size from
    // overflowing 32 bits.
    std::vector<float> cells(static_cast<std::size_t>(source.width) * source.height);
    for (int32_t j = 0; j < source.height; ++j)
        LayerGetScaledFloatRow(source.layer.get(), j,
                               &cells[static_cast<std::size_t>(j) * source.width], identity.data(),
                               source.width);
    // The frame's cells are picture pixels, so they are scaled back to the layer's: a pixel 7.5
    // wide in a 400-pixel picture of 100 columns gives 7.5 * 400 / 100 = 30.
    const std::vector<uint8_t> cellShade =
        Hillshade(cells, source.width, source.height, frame.cellX * width / source.width,
                  frame.cellY * height / source.height, relief);
    // The row and column maps used here are those the values were read with, so each shade falls
    // on the colour of its own cell.
    std::vector<uint8_t> shade(static_cast<std::size_t>(width) * height);
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i)
            shade[static_cast<std::size_t>(j) * width + i] =
                cellShade[static_cast<std::size_t>(source.rows[j]) * source.width +
                          source.columns[i]];
    return shade;
}

// The buffers one picture row goes through on its way to the engine.
struct RowBuffers {
    // The values are as read from the layer; a ramp picture fills the scaled buffer from them and
    // a class picture the codes. One set serves all rows, each overwriting the last.
    std::vector<float> values, scaled;
    std::vector<uint8_t> codes;
    explicit RowBuffers(int32_t width)
        : values(static_cast<std::size_t>(width)),
          scaled(static_cast<std::size_t>(width)),
          codes(static_cast<std::size_t>(width)) {}
};

void AddClassRow(const ClassColours& classes, RowBuffers& row, uint8_t* alpha, const uint8_t* mask,
                 const float* live) {
    // Class 255 is the missing marker: it gets opacity 0 without a look into the class opacities.
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        row.codes[i] = classes.ClassOf(row.values[i]);
        alpha[i] = row.codes[i] == 255 ? 0 : classes.alpha()[row.codes[i]];
    }
    AddClassifiedBitmapRow(row.codes.data(), classes.table().data(), mask, live, nullptr);
}

// Values scaled onto the ramp's 0..1, branch-free so the compiler can work
// on several pixels at once; the ramp's own opacity only when it has any.
void AddRampRow(const PictureLook& look, bool opaqueRamp, RowBuffers& row, uint8_t* alpha,
                const uint8_t* mask, const float* live) {
    const float low = static_cast<float>(look.range.first);
    // The difference is taken in double before narrowing: from 16777216 to 16777217 it is 1, while
    // ends narrowed first would both be 16777216 and leave no span.
    const float span = static_cast<float>(look.range.second - look.range.first);
    // A span that is zero, negative or NaN puts every value that is not missing at 0 instead of
    // dividing by it.
    const bool spread = span > 0.0f;
    const std::size_t width = row.values.size();
    for (std::size_t i = 0; i < width; ++i) {
        const float v = row.values[i];
        const bool missing = MissingValue(v);
        // Over a range of 10 to 30, the value 15 becomes 0.25. Values outside the range are not
        // clamped here: 45 becomes 1.75.
        row.scaled[i] = missing ? TESSELLA_MISSING_VALUE : spread ? (v - low) / span : 0.0f;
        alpha[i] = missing ? 0 : 255;
    }
    // This needs the scaled values and the 0 or 255 of the loop above: missing cells keep their 0,
    // the others take the opacity of their palette entry, so 0.25 reads entry 63.
    if (!opaqueRamp)
        for (std::size_t i = 0; i < width; ++i)
            if (alpha[i]) alpha[i] = look.palette.alpha[PaletteIndex(row.scaled[i])];
    AddGrayBitmapRow(row.scaled.data(), mask, live, nullptr);
}

}  // namespace

// Looks at the pixels the picture will show, through the same row and column maps as PaintRows, so
// a code that falls between sampled cells is not counted.
ValueSurvey SurveyValues(const MapRequest& request, const PictureLayer& layer,
                         const PicturePlan& plan) {
    ValueSurvey survey;
    std::vector<float> values(static_cast<std::size_t>(plan.width));
    // Keeps the sample near a million values: 4000 x 3000 pixels give a step of 11, and pictures
    // under 2097152 pixels a step of 1, which takes every shown value.
    const uint64_t sampleStep = std::max<uint64_t>(1, plan.Pixels() / (1u << 20));
    uint64_t seen = 0;
    for (int32_t j = 0; j < plan.height; ++j) {
        LayerGetScaledFloatRow(layer.layer.get(), layer.rows[j], values.data(),
                               layer.columns.data(), plan.width);
        survey.codes.Add(values.data(), values.size());
        for (float v : values)
            if (ShownValue(v)) {
                survey.finite.first = std::min(survey.finite.first, v);
                survey.finite.second = std::max(survey.finite.second, v);
            }
        // The counter runs on from row to row and advances on shown values only, so missing cells
        // do not use up turns in the sample.
        if (request.stretch)
            for (float v : values)
                if (ShownValue(v) && seen++ % sampleStep == 0) survey.sample.push_back(v);
    }
    return survey;
}

// Fills either the classes or the range and palette of the look. It fails only when --classes
// meets too many distinct values. The survey must be complete, as both the choice and the range
// rest on it.
bool ChooseLook(const MapRequest& request, const CheckedRequest& checked, const SourceFacts& facts,
                ValueSurvey& survey, const PictureLayer& layer, PictureLook& look,
                MapReport& report, std::string& error) {
    report.choice = ChoosePicture(FactsForChoice(request, facts), survey.codes);
    if (request.forceClasses && !RampOption(request).empty())
        report.warnings.push_back(RampOption(request) +
                                  " has no effect on the class picture --classes asks for");
    // Too many codes are an error only when classes were demanded; otherwise the picture turns
    // continuous, and the report carries that reason.
    if (report.choice.kind == PictureKind::Classes && survey.codes.TooManyCodes()) {
        if (request.forceClasses) {
            error = "--classes: the picture shows more than " + std::to_string(kMaxClasses) +
                    " distinct values, too many for classes; leave out --classes";
            return false;
        }
        report.choice = {PictureKind::Continuous,
                         "more than " + std::to_string(kMaxClasses) + " codes"};
    }
    if (report.choice.kind == PictureKind::Classes) {
        // Only a ramp from a colour file reaches the classes; a named ramp, or the default grey,
        // is passed as null.
        look.classes.emplace(survey.codes.Codes(), facts.classes,
                             checked.userRamp ? &checked.ramp : nullptr);
    } else {
        look.range = PictureRange(request, layer.layer.get(), survey);
        look.palette = ContinuousPalette(checked.ramp, look.range.first, look.range.second);
    }
    return true;
}

// Fills one picture row with 1 where the mask cell equals the value exactly and 0 elsewhere;
// PaintRows treats 0 as masked. The layer's row is read at full width, then picked through the
// column map.
void PictureMask::ReadRow(int32_t j, int32_t pictureHeight) {
    LayerGetFloatRow(layer.get(), CellUnder(j, pictureHeight, height), cells.data());
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = cells[columns[i]] == value ? 1 : 0;
}

bool OpenMask(const MapRequest& request, int32_t rasterWidth, int32_t rasterHeight,
              int32_t pictureWidth, PictureMask& mask, std::string& error) {
    // Without a path the mask keeps no layer and the call succeeds.
    if (request.maskPath.empty()) return true;
    mask.layer.reset(OpenDataLayer(request.maskPath.c_str()));
    if (mask.layer) GetLayerSize(mask.layer.get(), &mask.width, &mask.height);
    // The size must match the raster's own cells even when the picture comes from a smaller
    // preview. The layer is tested first, so the sizes are compared only after a successful
    // opening.
    if (!mask.layer || mask.width != rasterWidth || mask.height != rasterHeight) {
        error = "--mask " + Quoted(request.maskPath) +
                (mask.layer ? ": not " + std::to_string(rasterWidth) + " x " +
                                  std::to_string(rasterHeight) + " cells like the raster"
                            : ": cannot open it as a raster");
        return false;
    }
    mask.value = request.maskValue;
    mask.cells.resize(static_cast<std::size_t>(mask.width));
    mask.row.resize(static_cast<std::size_t>(pictureWidth));
    mask.columns.resize(static_cast<std::size_t>(pictureWidth));
    // The columns are the same for every row, so they are worked out once; ReadRow finds its row
    // each time.
    for (int32_t i = 0; i < pictureWidth; ++i)
        mask.columns[i] = CellUnder(i, pictureWidth, mask.width);
    return true;
}

// Leaves the bitmap under construction: the caller has to complete it before any pixel can be
// touched.
PaintedRows PaintRows(const MapRequest& request, const PictureLook& look, const PictureLayer& layer,
                      const PicturePlan& plan, PictureMask& mask) {
    const int32_t width = plan.width;
    PaintedRows painted;
    painted.opacity.resize(plan.Pixels());
    // Stays empty without relief, which spares four bytes a pixel.
    painted.elevations.resize(request.relief.on ? plan.Pixels() : 0);
    RowBuffers row(width);
    const bool highlight = !request.highlight.empty();
    const bool showProgress = request.progress && plan.Pixels() >= (1u << 22);
    const auto& alphas = look.palette.alpha;
    const bool opaqueRamp =
        std::all_of(alphas.begin(), alphas.end(), [](uint8_t a) { return a == 255; });
    StartBuildClassifiedBitmap(width, plan.height);
    // A class picture needs no palette here, since AddClassRow passes its table with each row.
    if (!look.AsClasses()) SetGrayScaleColors(look.palette.entries.data());
    for (int32_t j = 0; j < plan.height; ++j) {
        LayerGetScaledFloatRow(layer.layer.get(), layer.rows[j], row.values.data(),
                               layer.columns.data(), width);
        if (request.relief.on)
            std::copy(row.values.begin(), row.values.end(),
                      painted.elevations.begin() + static_cast<std::ptrdiff_t>(j) * width);
        uint8_t* alpha = &painted.opacity[static_cast<std::size_t>(j) * width];
        if (mask.On()) mask.ReadRow(j, plan.height);
        const uint8_t* maskArg = mask.On() ? mask.row.data() : nullptr;
        // The highlight gets the values as read, not the scaled ones, because the request names
        // highlighted values in the raster's own units.
        const float* liveArg = highlight ? row.values.data() : nullptr;
        if (look.AsClasses())
            AddClassRow(*look.classes, row, alpha, maskArg, liveArg);
        else
            AddRampRow(look, opaqueRamp, row, alpha, maskArg, liveArg);
        // Must follow the row functions, which write the opacity: a masked cell under a ramp entry
        // of opacity 64 is raised to 255, while a missing one stays 0.
        if (mask.On())
            for (int32_t i = 0; i < width; ++i)
                if (!mask.row[i] && alpha[i] != 0) alpha[i] = 255;  // masked cells are painted
        // Called every 64th row: a picture of 2048 x 2048 reports 32 times, from 0 to 0.96875, and
        // PaintBandMap adds the closing 1.0.
        if (showProgress && (j & 63) == 0) request.progress(static_cast<double>(j) / plan.height);
    }
    return painted;
}

void ApplyOpacity(const MapRequest& request, const CheckedRequest& checked,
                  const std::vector<uint8_t>& opacity, const PixelArea& area) {
    const bool fileMissing = checked.userRamp && checked.ramp.missing.has_value();
    const bool paintMissing =
        request.checkerboard || request.nodataColour.has_value() || fileMissing;
    Rgba fill;
    // The colour given in the request goes before the missing colour of the colour file.
    if (request.nodataColour)
        fill = *request.nodataColour;
    else if (fileMissing)
        fill = *checked.ramp.missing;
    for (int32_t y = 0; y < area.height; ++y) {
        // Rows are found by the stride, which can be more than four bytes a pixel times the width.
        uint8_t* p = area.pixels + static_cast<std::size_t>(y) * area.stride;
        const uint8_t* alpha = &opacity[static_cast<std::size_t>(y) * area.width];
        for (int32_t x = 0; x < area.width; ++x, p += 4) {
            if (alpha[x] == 0 && paintMissing) {
                if (!request.checkerboard) {
                    p[0] = fill.b;
                    p[1] = fill.g;
                    p[2] = fill.r;
                    p[3] = fill.a;
                } else {
                    // The checkerboard keeps the colours the engine painted and only makes them
                    // opaque; it goes before any fill colour.
                    p[3] = 255;
                }
            } else {
                p[3] = alpha[x];
                // A pixel left fully transparent is also blackened, so no engine colour stays
                // hidden under it.
                if (alpha[x] == 0) p[0] = p[1] = p[2] = 0;
            }
        }
    }
}

void ShadeRelief(const MapRequest& request, const PictureLook& look, const PictureLayer& layer,
                 const std::vector<float>& elevations, const MapFrame& frame, const PixelArea& area,
                 MapReport& report) {
    if (!request.relief.on) return;
    // Any scale other than 1 silences the warning and skips parsing the coordinate system; the
    // relief is drawn either way.
    if (request.relief.scale == 1 && InDegrees(layer.wkt))
        report.warnings.push_back(
            "the raster is in degrees: with heights in metres give --scale 111120, or the "
            "relief comes out nearly flat");
    // Alone, the shade is the picture; under a ramp or classes, it shades them.
    const bool alone = !look.AsClasses() && request.ramp.empty() && request.coloursFile.empty();
    // The elevations must match the area pixel for pixel; a picture larger than its layer does not
    // use them, as PictureShade reads the layer again.
    ShadePixels(area,
                PictureShade(layer, elevations, area.width, area.height, frame, request.relief),
                alone);
}

}  // namespace tessella::maps
