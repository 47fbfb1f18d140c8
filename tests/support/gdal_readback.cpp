/*
 * Opens a file through GDAL, copies its description and the first band into a plain struct, and
 * closes it again. The result holds no GDAL handles, so a test can examine it freely afterwards.
 */
#include "support/gdal_readback.h"

#include <cpl_error.h>

namespace tessella::test {

GdalRaster ReadWithGdal(const std::string& path, const char* driverName) {
    GDALAllRegister();
    GdalRaster raster;
    const char* const allowed[] = {driverName, nullptr};
    // A failed open is an ordinary outcome here, so its message is silenced. Only the open is
    // covered; later errors are reported as usual.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                      driverName ? allowed : nullptr, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset) return raster;
    raster.opened = true;
    raster.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    raster.width = GDALGetRasterXSize(dataset);
    raster.height = GDALGetRasterYSize(dataset);
    raster.bands = GDALGetRasterCount(dataset);
    raster.hasGeoTransform = GDALGetGeoTransform(dataset, raster.geoTransform.data()) == CE_None;
    // The text belongs to the dataset, so it is copied before the close.
    if (const char* wkt = GDALGetProjectionRef(dataset)) raster.projectionWkt = wkt;
    if (const char* compression = GDALGetMetadataItem(dataset, "COMPRESSION", "IMAGE_STRUCTURE"))
        raster.compression = compression;
    if (raster.bands >= 1) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        raster.type = GDALGetRasterDataType(band);
        int declared = 0;
        // noData means something only when hasNoData is true.
        raster.noData = GDALGetRasterNoDataValue(band, &declared);
        raster.hasNoData = declared != 0;
        raster.values.resize(static_cast<std::size_t>(raster.width) * raster.height);
        if (GDALRasterIO(band, GF_Read, 0, 0, raster.width, raster.height, raster.values.data(),
                         raster.width, raster.height, GDT_Float64, 0, 0) != CE_None)
            raster.opened = false;
    }
    GDALClose(dataset);
    return raster;
}

}  // namespace tessella::test
