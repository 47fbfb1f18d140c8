// GeoTIFF export through GDAL's "GTiff" driver, staged beside the target
// with every GDAL result examined (io/geotiff_steps).
#include "io/geotiff_export.h"

#include <cmath>
#include <vector>

#include "io/geotiff_steps.h"
#include "platform/failure_note.h"

namespace tessella {

namespace {

constexpr float kBandNoData = -128.0f;

// The rows of the chosen image; false at the first row GDAL refuses.
bool WriteRows(const StagedFile& staged, const DiskLayer& layer, GDALRasterBandH band, bool asFloat,
               const FloatCellRule& rule) {
    const std::size_t stride = static_cast<std::size_t>(layer.binStride);
    if (!asFloat) {
        // The stride only locates a row; GDAL takes exactly width bytes of it.
        for (int32_t r = 0; r < layer.height; ++r)
            if (!WriteGeoTiffLine(staged, band, r, layer.width, layer.bins + r * stride, GDT_Byte))
                return false;
        return true;
    }
    if (layer.rows && !rule.markMissing) {
        for (int32_t r = 0; r < layer.height; ++r)
            if (!WriteGeoTiffLine(staged, band, r, layer.width, layer.rows[r], GDT_Float32))
                return false;
        return true;
    }
    std::vector<float> converted(static_cast<std::size_t>(layer.width));
    for (int32_t r = 0; r < layer.height; ++r) {
        if (layer.rows)
            MarkMissingCells(layer.rows[r], layer.width, layer.noData, converted.data());
        else
            BinsToFloatRow(layer.bins + r * stride, layer.width, layer.classCount,
                           converted.data());
        if (!WriteGeoTiffLine(staged, band, r, layer.width, converted.data(), GDT_Float32))
            return false;
    }
    return true;
}

}  // namespace

FloatCellRule ChooseFloatCellRule(const DiskLayer& layer) {
    FloatCellRule rule;
    // A bins-only layer already writes its missing cells as -128, and a
    // layer whose own no-data value is -128 needs no change.
    if (!layer.rows || layer.noData == kBandNoData) return rule;
    for (int32_t r = 0; r < layer.height; ++r)
        for (int32_t j = 0; j < layer.width; ++j)
            if (layer.rows[r][j] == kBandNoData) {
                // A real -128 cell would turn missing; the layer's own value
                // marks the missing cells instead.
                rule.bandNoData = static_cast<double>(layer.noData);
                return rule;
            }
    // No cell equals a NaN no-data value: nothing to mark.
    rule.markMissing = !std::isnan(layer.noData);
    return rule;
}

void MarkMissingCells(const float* cells, int32_t width, float noData, float* out) {
    for (int32_t j = 0; j < width; ++j)
        out[j] = cells[j] == noData ? kBandNoData : cells[j];
}

void BinsToFloatRow(const uint8_t* bins, int32_t width, int32_t classCount, float* out) {
    const float scale = 1.0f / static_cast<float>(classCount);
    for (int32_t j = 0; j < width; ++j) {
        const uint8_t b = bins[j];
        out[j] = (b == 0 || b == 255) ? -128.0f : static_cast<float>(b) * scale;
    }
}

bool WriteGeoTiffLayer(const DiskLayer& layer, const char* path, bool asFloat,
                       GdalRegistration& gdal) {
    if (!layer.bins && !(asFloat && layer.rows)) {
        NoteFailure(asFloat ? "the layer has neither values nor classes to save"
                            : "the layer has no classes to save as bins");
        return false;
    }
    const FloatCellRule rule = asFloat ? ChooseFloatCellRule(layer) : FloatCellRule{};
    GeoTiffShape shape;
    shape.cols = layer.width;
    shape.rows = layer.height;
    shape.type = asFloat ? GDT_Float32 : GDT_Byte;
    shape.geoTransform = layer.geoTransform;
    shape.projection = layer.projectionWkt;
    shape.noData = rule.bandNoData;

    StagedFile staged;  // removes the temporary file on every early return
    GDALRasterBandH band = nullptr;
    GDALDatasetH dataset = CreateStagedGeoTiff(staged, gdal, path, shape, nullptr, band);
    if (!dataset) return false;
    if (!WriteRows(staged, layer, band, asFloat, rule)) {
        GDALClose(dataset);
        staged.Abort();
        return false;
    }
    return FinishStagedGeoTiff(staged, dataset, CheckOf(shape));
}

}  // namespace tessella
