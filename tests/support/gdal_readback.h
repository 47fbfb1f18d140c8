// Reading back what the engine wrote with GDAL's own drivers, so that an
// independent reader checks every file format the engine produces.
#pragma once

#include <gdal.h>

#include <string>
#include <vector>

namespace tessella::test {

struct GdalRaster {
    bool opened = false;
    std::string driver;  // short name of the driver that opened it
    int width = 0;
    int height = 0;
    int bands = 0;
    GDALDataType type = GDT_Unknown;
    bool hasNoData = false;
    double noData = 0;
    bool hasGeoTransform = false;
    std::vector<double> geoTransform = std::vector<double>(6, 0.0);
    std::string projectionWkt;
    std::string compression;     // IMAGE_STRUCTURE COMPRESSION, empty when none
    std::vector<double> values;  // band 1, row-major
};

// Opens path with only the named driver allowed (any driver when null);
// opened is false when it does not open.
GdalRaster ReadWithGdal(const std::string& path, const char* driverName);

}  // namespace tessella::test
