/*
 * Makes the inputs of tests and reads results back whole. WriteRaster goes through GDAL, either
 * straight into the target driver or by way of a dataset in memory, while the file functions move
 * raw bytes with no conversion. Failures to write a raster or open a file for writing are thrown,
 * so a test stops at its setup.
 */
#include "support/fixtures.h"

#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessella::test {

std::string WriteRaster(const std::string& path, const RasterFixture& fixture) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName(fixture.driver.c_str());
    if (!driver) throw std::runtime_error("no GDAL driver " + fixture.driver);
    char** options = nullptr;
    for (const auto& option : fixture.options)
        options = CSLAddString(options, option.c_str());
    GDALDatasetH dataset = nullptr;
    GDALDatasetH memory = nullptr;
    // A driver without this capability cannot be filled cell by cell; it can only copy a finished
    // dataset. The raster is then built in memory first and copied at the end.
    const bool direct = GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) != nullptr;
    if (direct) {
        dataset = GDALCreate(driver, path.c_str(), fixture.width, fixture.height, 1, fixture.type,
                             options);
    } else {
        // The creation options are meant for the target driver, so they are held back for the
        // copy.
        memory = GDALCreate(GDALGetDriverByName("MEM"), "", fixture.width, fixture.height, 1,
                            fixture.type, nullptr);
        dataset = memory;
    }
    if (!dataset) {
        CSLDestroy(options);
        throw std::runtime_error("cannot create " + path);
    }
    if (fixture.geoTransform)
        GDALSetGeoTransform(dataset, const_cast<double*>(fixture.geoTransform->data()));
    if (!fixture.projectionWkt.empty()) GDALSetProjection(dataset, fixture.projectionWkt.c_str());
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (fixture.noData) GDALSetRasterNoDataValue(band, *fixture.noData);
    std::vector<double> values = fixture.values;
    // Fits the buffer to the size GDAL will read: a 2 x 2 raster given three values gets 0 in its
    // last cell, and surplus values are dropped.
    values.resize(static_cast<std::size_t>(fixture.width) * fixture.height, 0.0);
    if (GDALRasterIO(band, GF_Write, 0, 0, fixture.width, fixture.height, values.data(),
                     fixture.width, fixture.height, GDT_Float64, 0, 0) != CE_None)
        throw std::runtime_error("cannot write " + path);
    if (!direct) {
        // FALSE asks for a non-strict copy, so a driver may adapt what its format cannot hold
        // exactly.
        GDALDatasetH copy =
            GDALCreateCopy(driver, path.c_str(), memory, FALSE, options, nullptr, nullptr);
        if (!copy) throw std::runtime_error("cannot copy to " + path);
        GDALClose(copy);
    }
    // Closing flushes a directly created file, so it is complete when the path is returned.
    GDALClose(dataset);
    CSLDestroy(options);
    return path;
}

std::string UtmWkt(int zone) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(srs, "WGS84");
    // Zone 0 skips this step and leaves plain longitude and latitude, which GeographicWkt relies
    // on.
    if (zone > 0) OSRSetUTM(srs, zone, TRUE);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    std::string text = wkt ? wkt : "";
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    // An empty vector still leaves an empty file, because opening with "wb" has already created or
    // truncated it.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take each byte as it is, whitespace included. A file that does not
    // open gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<float> ReadAllValues(LayerHandle* handle) {
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    std::vector<float> values(static_cast<std::size_t>(width) * height);
    for (int32_t r = 0; r < height; ++r)
        LayerGetFloatRow(handle, r, values.data() + r * width);
    return values;
}

}  // namespace tessella::test
