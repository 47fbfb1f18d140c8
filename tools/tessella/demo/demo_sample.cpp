/*
 * Computes the demo's two rasters from formulas, so every run has the same data without an input
 * file. SampleElevation feeds both: WriteSampleElevation stores its values as they are, and
 * WriteSampleClasses cuts them into steps of 200. Both hand a row-by-row array to WriteBand, which
 * adds the same grid and projection, so a cell has the same place in either file.
 */
#include "demo/demo_sample.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tessella::cli {

namespace {

bool WriteBand(const std::string& path, GDALDataType type, const std::vector<float>& values,
               bool withNoData) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH dataset =
        driver ? GDALCreate(driver, path.c_str(), kSampleWidth, kSampleHeight, 1, type, nullptr)
               : nullptr;
    if (!dataset) {
        std::fprintf(stderr, "tessella demo: cannot create %s\n", path.c_str());
        return false;
    }
    // The negative cell height makes the raster north-up: the origin is the top left corner and y
    // falls with each row.
    double transform[6] = {kSampleOriginX, kSampleCell, 0, kSampleOriginY, 0, -kSampleCell};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // EPSG 32633 is WGS 84 / UTM zone 33N, so map positions are in metres.
    OSRImportFromEPSG(srs, 32633);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(dataset, wkt);
    // The text was allocated by the library and has to be freed with CPLFree, not with delete or
    // free.
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (withNoData) GDALSetRasterNoDataValue(band, kSampleNoData);
    // GDALRasterIO takes a non-const buffer even for writing, so it is given a copy.
    std::vector<float> copy = values;
    // The buffer is Float32 for either type; GDAL converts to the band's type, so class 3.0f is
    // stored as byte 3.
    CPLErr status = GDALRasterIO(band, GF_Write, 0, 0, kSampleWidth, kSampleHeight, copy.data(),
                                 kSampleWidth, kSampleHeight, GDT_Float32, 0, 0);
    GDALClose(dataset);
    if (status != CE_None) std::fprintf(stderr, "tessella demo: cannot write %s\n", path.c_str());
    return status == CE_None;
}

bool InLake(int column, int row) {
    const double dx = column - 230.0, dy = row - 70.0;
    // An ellipse around cell (230, 70), 28 columns by 18 rows in half-axes. In row 70, column 257
    // gives 729 / 784 and is inside; column 258 gives exactly 1 and is outside.
    return dx * dx / (28.0 * 28.0) + dy * dy / (18.0 * 18.0) < 1.0;
}

}  // namespace

float SampleElevation(int column, int row) {
    if (InLake(column, row)) return kSampleNoData;
    const double x = column / static_cast<double>(kSampleWidth);
    const double y = row / static_cast<double>(kSampleHeight);
    // Two hills, a ridge and a gentle slope towards the south-east.
    const double hill1 = 900.0 * std::exp(-((x - 0.3) * (x - 0.3) + (y - 0.4) * (y - 0.4)) / 0.02);
    const double hill2 =
        600.0 * std::exp(-((x - 0.7) * (x - 0.7) + (y - 0.75) * (y - 0.75)) / 0.01);
    const double ridge = 150.0 * std::sin(6.0 * x + 3.0 * y) * std::cos(4.0 * y);
    // The slope term alone falls from 500 in the north-west corner to nearly 200 in the
    // south-east. The ridge takes off at most 150, so values stay positive.
    return static_cast<float>(200.0 + 300.0 * (1.0 - x) * (1.0 - y) + hill1 + hill2 + ridge);
}

bool WriteSampleElevation(const std::string& path) {
    std::vector<float> values(static_cast<std::size_t>(kSampleWidth) * kSampleHeight);
    for (int r = 0; r < kSampleHeight; ++r)
        for (int c = 0; c < kSampleWidth; ++c)
            values[r * kSampleWidth + c] = SampleElevation(c, r);
    return WriteBand(path, GDT_Float32, values, true);
}

bool WriteSampleClasses(const std::string& path) {
    std::vector<float> values(static_cast<std::size_t>(kSampleWidth) * kSampleHeight);
    for (int r = 0; r < kSampleHeight; ++r)
        for (int c = 0; c < kSampleWidth; ++c) {
            const float e = SampleElevation(c, r);
            // An elevation of 450 gives 450 / 200 = 2 after truncation, hence class 3, which
            // covers 400 up to 600 and is the class DemoAnalysis masks by. From 1000 upwards
            // everything is class 6. The exact comparison works because the lake's cells return
            // the constant itself.
            values[r * kSampleWidth + c] =
                e == kSampleNoData
                    ? 0.0f
                    : static_cast<float>(1 + std::min(5, static_cast<int>(e / 200.0f)));
        }
    // No no-data value is declared here, so the lake stays an ordinary class 0.
    return WriteBand(path, GDT_Byte, values, false);
}

}  // namespace tessella::cli
