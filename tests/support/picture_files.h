// Pictures the program writes, read back through GDAL as red, green, blue
// and opacity whatever their band layout; and multi-band rasters to paint.
#pragma once

#include <gdal.h>

#include <array>
#include <string>
#include <vector>

namespace tessella::test {

using Rgba = std::array<int, 4>;

struct Picture {
    int width = 0, height = 0, bands = 0;
    std::string driver;
    std::vector<Rgba> pixels;
    Rgba At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Any band layout read back as red, green, blue, opacity.
Picture ReadPicture(const std::string& path);

struct BandsFixture {
    int width = 0, height = 0;
    GDALDataType type = GDT_Byte;
    std::vector<std::vector<double>> bands;       // each row-major, width x height
    std::vector<GDALColorInterp> interpretation;  // empty: GDAL's default
    std::vector<uint8_t> mask;                    // empty: none; else a per-dataset mask
    std::vector<double> geoTransform{0, 1, 0, 0, 0, -1};
    std::string projectionWkt;
};

// Writes a GeoTIFF of several bands and returns its path.
std::string WriteBands(const std::string& path, const BandsFixture& fixture);

}  // namespace tessella::test
