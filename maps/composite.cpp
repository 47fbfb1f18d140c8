/*
 * Chooses three bands of a dataset to show as red, green and blue, and paints them into a pixel
 * buffer. ChooseComposite decides from band numbers, colour interpretations and data types,
 * without reading cells; PaintComposite then follows that choice. It gathers validity from the
 * masks, opacity from the alpha band and the three bands as floats, turns each channel into bytes
 * and writes the pixels last. The reads all cover the whole raster at the picture's size with
 * nearest cells, so one index means the same cell in every buffer.
 */
#include "maps/composite.h"

#include <gdal.h>

#include <algorithm>
#include <cmath>

#include "maps/gdal_scope.h"

namespace tessella::maps {

namespace {

// GDAL counts bands from 1, which leaves 0 free to mean none; the first alpha band wins.
int AlphaBandOf(GDALDatasetH dataset) {
    for (int b = 1; b <= GDALGetRasterCount(dataset); ++b)
        if (GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset, b)) == GCI_AlphaBand)
            return b;
    return 0;
}

// The order counts: a file stored blue, green, red does not qualify, while further bands after the
// third do no harm.
bool IsTrueColour(GDALDatasetH dataset) {
    if (GDALGetRasterCount(dataset) < 3) return false;
    const GDALColorInterp wanted[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    for (int b = 0; b < 3; ++b)
        if (GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset, b + 1)) != wanted[b])
            return false;
    return true;
}

// One band (or its mask) at the picture's size, nearest cells.
bool ReadAtPictureSize(GDALRasterBandH band, GDALDataType type, void* destination, int width,
                       int height) {
    GDALRasterIOExtraArg extra;
    // Fills in the version and defaults, so it has to come before the resampling method is set.
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_NearestNeighbour;
    return GDALRasterIOEx(band, GF_Read, 0, 0, GDALGetRasterBandXSize(band),
                          GDALGetRasterBandYSize(band), destination, width, height, type, 0, 0,
                          &extra) == CE_None;
}

// A channel's bytes from its values: the stretch's span onto 0..255.
void ChannelBytes(const float* values, const std::vector<uint8_t>& valid, bool asIs,
                  const Stretch& stretch, std::vector<uint8_t>& out) {
    out.resize(valid.size());
    if (asIs) {
        // The cast truncates, which loses nothing here because asIs is only chosen for Byte bands.
        for (std::size_t i = 0; i < valid.size(); ++i)
            out[i] = static_cast<uint8_t>(std::clamp(values[i], 0.0f, 255.0f));
        return;
    }
    std::vector<float> sample;
    // Thins the sample for large pictures: 4,000,000 cells give a step of 3 and at most 1,333,334
    // values. The lowest and highest are still taken over every usable cell.
    const std::size_t step = std::max<std::size_t>(1, valid.size() / (1u << 20));
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // Masked and non-finite cells stay out, or a no-data value could widen the span and
        // flatten the contrast.
        if (!valid[i] || !std::isfinite(values[i])) continue;
        low = std::min<double>(low, values[i]);
        high = std::max<double>(high, values[i]);
        if (i % step == 0) sample.push_back(values[i]);
    }
    const auto [from, to] = StretchSpan(stretch, sample, {low, high});
    // A channel without any spread gets scale 0, which avoids a division by zero and paints it 0
    // throughout.
    const double scale = to > from ? 255.0 / (to - from) : 0.0;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const double v = std::isfinite(values[i]) ? (values[i] - from) * scale : 0.0;
        // Rounds to nearest, then clamps before the cast. With a span of 0..510 the scale is 0.5:
        // 101 gives 50.5 and so 51, while 700 gives 350 and is held at 255.
        out[i] = static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
    }
}

}  // namespace

// A non-empty request must hold exactly three bands, since it is copied into an array of three and
// read by position. It takes precedence over the colour interpretation.
bool ChooseComposite(GDALDatasetH dataset, const std::vector<int>& requested, bool stretchGiven,
                     CompositeChoice& choice, std::string& error) {
    QuietGdal quiet;
    const int count = GDALGetRasterCount(dataset);
    if (!requested.empty()) {
        // Checked before the choice is touched, so a refused request leaves it as it was.
        for (int band : requested)
            if (band < 1 || band > count) {
                error = "--bands: the raster has no band " + std::to_string(band) + " (it has " +
                        std::to_string(count) + (count == 1 ? " band)" : " bands)");
                return false;
            }
        choice.active = true;
        std::copy(requested.begin(), requested.end(), choice.bands.begin());
        choice.reason = "bands " + std::to_string(requested[0]) + "," +
                        std::to_string(requested[1]) + "," + std::to_string(requested[2]) +
                        " as red, green, blue";
    } else if (IsTrueColour(dataset)) {
        // The band numbers are left at their default 1, 2, 3, the very bands IsTrueColour looked
        // at.
        choice.active = true;
        choice.reason = "red, green and blue bands";
    } else {
        // Having no composite is not an error: the choice stays untouched, and its active flag
        // tells the caller.
        return true;
    }
    choice.alphaBand = AlphaBandOf(dataset);
    bool allByte = true;
    for (int band : choice.bands)
        allByte = allByte && GDALGetRasterDataType(GDALGetRasterBand(dataset, band)) == GDT_Byte;
    // Bands asked for by number are stretched even when they are Byte, and so is true colour once
    // a stretch is given.
    choice.asIs = requested.empty() && allByte && !stretchGiven;
    if (choice.alphaBand) choice.reason += ", alpha band " + std::to_string(choice.alphaBand);
    return true;
}

namespace {

// Transparent wherever the mask of any band of the three says so.
bool ReadValidity(GDALDatasetH dataset, const CompositeChoice& choice, const PixelArea& area,
                  std::vector<uint8_t>& valid, std::string& error) {
    std::vector<uint8_t> mask(valid.size());
    for (int c = 0; c < 3; ++c) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, choice.bands[c]);

        // not a restatement: imagery, shown through GDAL's own mask of each band
        if (GDALGetMaskFlags(band) == GMF_ALL_VALID) continue;
        if (!ReadAtPictureSize(GDALGetMaskBand(band), GDT_Byte, mask.data(), area.width,
                               area.height)) {
            error = "cannot read the mask of band " + std::to_string(choice.bands[c]) +
                    QuietGdal::Last();
            return false;
        }
        // Any non-zero mask value counts as valid, so a partly opaque cell is kept here and its
        // degree of opacity is left to ReadAlpha.
        for (std::size_t i = 0; i < valid.size(); ++i)
            valid[i] = valid[i] && mask[i];
    }
    return true;
}

// The alpha band's opacity 0..255 at the picture's size; empty without one.
bool ReadAlpha(GDALDatasetH dataset, const CompositeChoice& choice, const PixelArea& area,
               std::vector<float>& alpha, std::string& error) {
    // The vector left empty is what tells WritePixels to paint valid cells fully opaque.
    if (!choice.alphaBand) return true;
    alpha.resize(static_cast<std::size_t>(area.width) * area.height);
    GDALRasterBandH band = GDALGetRasterBand(dataset, choice.alphaBand);
    if (!ReadAtPictureSize(band, GDT_Float32, alpha.data(), area.width, area.height)) {
        error = "cannot read alpha band " + std::to_string(choice.alphaBand) + QuietGdal::Last();
        return false;
    }
    // A wider alpha band (UInt16) spans its type's range.
    const double top = GDALGetRasterDataType(band) == GDT_UInt16 ? 65535.0 : 255.0;
    // Kept as a float and rounded only in WritePixels: a UInt16 value of 32768 becomes about
    // 127.502 and ends as 128.
    for (float& a : alpha)
        a = static_cast<float>(std::clamp(a * 255.0 / top, 0.0, 255.0));
    return true;
}

// The three bands in one read: a pixel-interleaved file is decoded once.
bool ReadThreeBands(GDALDatasetH dataset, const CompositeChoice& choice, const PixelArea& area,
                    std::vector<float>& values, std::string& error) {
    const std::size_t count = static_cast<std::size_t>(area.width) * area.height;
    // The bands lie one after another, so channel c starts at c * count, where PaintComposite
    // picks it up; the spacings passed to GDAL must match this.
    values.resize(3 * count);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_NearestNeighbour;
    std::array<int, 3> bands = choice.bands;
    const GSpacing floatSize = sizeof(float);
    if (GDALDatasetRasterIOEx(dataset, GF_Read, 0, 0, GDALGetRasterXSize(dataset),
                              GDALGetRasterYSize(dataset), values.data(), area.width, area.height,
                              GDT_Float32, 3, bands.data(), floatSize, floatSize * area.width,
                              floatSize * static_cast<GSpacing>(count), &extra) == CE_None)
        return true;
    error = "cannot read bands " + std::to_string(bands[0]) + "," + std::to_string(bands[1]) + "," +
            std::to_string(bands[2]) + QuietGdal::Last();
    return false;
}

void WritePixels(const std::array<std::vector<uint8_t>, 3>& channels,
                 const std::vector<uint8_t>& valid, const std::vector<float>& alpha,
                 const PixelArea& area) {
    for (int32_t y = 0; y < area.height; ++y) {
        // The stride is in bytes and may exceed four per pixel, so each row's start is computed
        // afresh.
        uint8_t* p = area.pixels + static_cast<std::size_t>(y) * area.stride;
        for (int32_t x = 0; x < area.width; ++x, p += 4) {
            const std::size_t i = static_cast<std::size_t>(y) * area.width + x;
            // The mask outranks the alpha band. ReadAlpha has clamped its values to 0..255, so
            // adding a half cannot overflow the byte.
            const uint8_t opacity = !valid[i]       ? 0
                                    : alpha.empty() ? 255
                                                    : static_cast<uint8_t>(alpha[i] + 0.5f);
            // Fully transparent pixels are zeroed in all four bytes; others keep their colour
            // without multiplying it by the opacity.
            p[0] = opacity ? channels[2][i] : 0;
            p[1] = opacity ? channels[1][i] : 0;
            p[2] = opacity ? channels[0][i] : 0;
            p[3] = opacity;
        }
    }
}

}  // namespace

bool PaintComposite(GDALDatasetH dataset, const CompositeChoice& choice,
                    const std::optional<Stretch>& stretch, const PixelArea& area,
                    std::string& error) {
    // Also clears GDAL's last error, so a message added to a failure below does not stem from an
    // earlier call.
    QuietGdal quiet;
    const std::size_t count = static_cast<std::size_t>(area.width) * area.height;
    // Every cell starts valid, and the masks can only take cells away.
    std::vector<uint8_t> valid(count, 1);
    std::vector<float> alpha, values;
    // All reading comes before any writing, so a failed read leaves the picture's pixels
    // untouched.
    if (!ReadValidity(dataset, choice, area, valid, error) ||
        !ReadAlpha(dataset, choice, area, alpha, error) ||
        !ReadThreeBands(dataset, choice, area, values, error))
        return false;
    std::array<std::vector<uint8_t>, 3> channels;
    // Each channel gets a span of its own from the same stretch settings; with asIs the stretch is
    // passed but not used.
    for (int c = 0; c < 3; ++c)
        ChannelBytes(values.data() + c * count, valid, choice.asIs,
                     stretch ? *stretch : ImageryStretch(), channels[c]);
    WritePixels(channels, valid, alpha, area);
    return true;
}

}  // namespace tessella::maps
