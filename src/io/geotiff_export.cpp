// GeoTIFF export through GDAL's "GTiff" driver. GDAL 3.6 reports write
// errors of GDALClose only through its error state, so that state is reset
// before the close and read after it.
#include "io/geotiff_export.h"

#include <cpl_error.h>

#include <vector>

#include "platform/staged_file.h"

namespace tessella {

namespace {

constexpr double kBandNoData = -128.0;

bool WriteRow(GDALRasterBandH band, int32_t row, int32_t width, const void* cells,
              GDALDataType type) {
    return GDALRasterIO(band, GF_Write, 0, row, width, 1, const_cast<void*>(cells), width, 1, type,
                        0, 0) == CE_None;
}

// The rows of the chosen image; false at the first row GDAL refuses.
bool WriteRows(const DiskLayer& layer, GDALRasterBandH band, bool asFloat) {
    const std::size_t stride = static_cast<std::size_t>(layer.binStride);
    if (!asFloat) {
        // The stride only locates a row; GDAL takes exactly width bytes of it.
        for (int32_t r = 0; r < layer.height; ++r)
            if (!WriteRow(band, r, layer.width, layer.bins + r * stride, GDT_Byte)) return false;
        return true;
    }
    if (layer.rows) {
        for (int32_t r = 0; r < layer.height; ++r)
            if (!WriteRow(band, r, layer.width, layer.rows[r], GDT_Float32)) return false;
        return true;
    }
    std::vector<float> converted(static_cast<std::size_t>(layer.width));
    for (int32_t r = 0; r < layer.height; ++r) {
        BinsToFloatRow(layer.bins + r * stride, layer.width, layer.classCount, converted.data());
        if (!WriteRow(band, r, layer.width, converted.data(), GDT_Float32)) return false;
    }
    return true;
}

}  // namespace

void BinsToFloatRow(const uint8_t* bins, int32_t width, int32_t classCount, float* out) {
    const float scale = 1.0f / static_cast<float>(classCount);
    for (int32_t j = 0; j < width; ++j) {
        const uint8_t b = bins[j];
        out[j] = (b == 0 || b == 255) ? -128.0f : static_cast<float>(b) * scale;
    }
}

bool WriteGeoTiffLayer(const DiskLayer& layer, const char* path, bool asFloat,
                       GdalRegistration& gdal) {
    if (!path || !*path) return false;
    if (!layer.bins && !(asFloat && layer.rows)) return false;
    EnsureGdalRegistered(gdal);
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver) return false;

    StagedFile staged;  // removes the temporary file on every early return
    if (!staged.Begin(path, false)) return false;
    GdalDataset dataset(GDALCreate(driver, staged.TempPath().c_str(), layer.width, layer.height, 1,
                                   asFloat ? GDT_Float32 : GDT_Byte, nullptr));
    if (!dataset) return false;
    double transform[6];
    for (int i = 0; i < 6; ++i)
        transform[i] = layer.geoTransform[i];
    GDALSetGeoTransform(dataset.get(), transform);
    if (layer.projectionWkt) GDALSetProjection(dataset.get(), layer.projectionWkt);
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    if (!band) return false;
    GDALSetRasterNoDataValue(band, kBandNoData);
    if (!WriteRows(layer, band, asFloat)) return false;

    CPLErrorReset();
    dataset.Close();
    const CPLErr closeError = CPLGetLastErrorType();
    if (closeError == CE_Failure || closeError == CE_Fatal) return false;
    return staged.Commit();
}

}  // namespace tessella
