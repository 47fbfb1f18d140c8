/*
 * Reads pictures into one red, green, blue and opacity tuple per pixel, and writes multi-band
 * GeoTIFFs for use as input. Reading loads each band as a separate plane before combining them;
 * writing stores the bands in order, then the optional mask. An unreadable band is recorded as a
 * test failure, whereas a failed write throws.
 */
#include "support/picture_files.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessella::test {

Picture ReadPicture(const std::string& path) {
    GDALAllRegister();
    Picture picture;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    // A file that does not open gives a picture of size 0 with an empty driver name.
    if (!dataset) return picture;
    picture.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    picture.width = GDALGetRasterXSize(dataset);
    picture.height = GDALGetRasterYSize(dataset);
    picture.bands = GDALGetRasterCount(dataset);
    const std::size_t n = static_cast<std::size_t>(picture.width) * picture.height;
    std::vector<std::vector<uint8_t>> bands(picture.bands, std::vector<uint8_t>(n));
    for (int b = 0; b < picture.bands; ++b)
        if (GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Read, 0, 0, picture.width,
                         picture.height, bands[b].data(), picture.width, picture.height, GDT_Byte,
                         0, 0) != CE_None)
            ADD_FAILURE() << "cannot read " << path;
    GDALClose(dataset);
    picture.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // One or two bands mean grey, repeated in all three colours. One band holding 90 gives
        // {90, 90, 90, 255}; a second band holding 128 makes it {90, 90, 90, 128}. Three bands are
        // opaque, and with four the last is opacity.
        const bool grey = picture.bands <= 2;
        const int r = bands[0][i];
        const int g = grey ? r : bands[1][i];
        const int b = grey ? r : bands[2][i];
        const int a = picture.bands == 2 ? bands[1][i] : picture.bands == 4 ? bands[3][i] : 255;
        picture.pixels[i] = {r, g, b, a};
    }
    return picture;
}

std::string WriteBands(const std::string& path, const BandsFixture& fixture) {
    GDALAllRegister();
    const char* options[] = {"INTERLEAVE=BAND", nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), fixture.width,
                                      fixture.height, static_cast<int>(fixture.bands.size()),
                                      fixture.type, const_cast<char**>(options));
    if (!dataset) throw std::runtime_error("cannot create " + path);
    double transform[6];
    // GDAL takes a non-const array of six terms, so the fixture's own must not hold more.
    std::copy(fixture.geoTransform.begin(), fixture.geoTransform.end(), transform);
    GDALSetGeoTransform(dataset, transform);
    if (!fixture.projectionWkt.empty()) GDALSetProjection(dataset, fixture.projectionWkt.c_str());
    bool ok = true;
    for (std::size_t b = 0; b < fixture.bands.size(); ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, static_cast<int>(b) + 1);
        // The list may be shorter than the bands; the remaining bands keep GDAL's default.
        if (b < fixture.interpretation.size())
            GDALSetRasterColorInterpretation(band, fixture.interpretation[b]);
        std::vector<double> values = fixture.bands[b];
        // Once one write fails, ok stays false and the later writes are skipped, but the dataset
        // is still closed below before the throw.
        ok = ok && GDALRasterIO(band, GF_Write, 0, 0, fixture.width, fixture.height, values.data(),
                                fixture.width, fixture.height, GDT_Float64, 0, 0) == CE_None;
    }
    if (!fixture.mask.empty()) {
        ok = ok && GDALCreateDatasetMaskBand(dataset, GMF_PER_DATASET) == CE_None;
        // A per-dataset mask is shared by all bands, so asking the first band for it is enough.
        GDALRasterBandH mask = GDALGetMaskBand(GDALGetRasterBand(dataset, 1));
        // Copied because GDALRasterIO takes a non-const buffer even when writing.
        std::vector<uint8_t> bytes = fixture.mask;
        ok = ok && GDALRasterIO(mask, GF_Write, 0, 0, fixture.width, fixture.height, bytes.data(),
                                fixture.width, fixture.height, GDT_Byte, 0, 0) == CE_None;
    }
    GDALClose(dataset);
    if (!ok) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace tessella::test
