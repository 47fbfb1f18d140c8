// Fixture makers: small rasters written through GDAL, byte-exact files, and
// keepers that release what a test opened.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdal.h>

#include "tessella.h"

namespace tessella::test {

struct RasterFixture {
    int width = 0;
    int height = 0;
    GDALDataType type = GDT_Float32;
    std::vector<double> values;  // row-major, width x height
    std::optional<double> noData;
    std::optional<std::vector<double>> geoTransform;  // 6 terms
    std::string projectionWkt;                        // empty: none
    std::string driver = "GTiff";
    std::vector<std::string> options;  // creation options, "KEY=VALUE"
};

// Writes a single-band raster and returns its path; throws on failure.
std::string WriteRaster(const std::string& path, const RasterFixture& fixture);

// WKT of a UTM zone (north) on WGS84.
std::string UtmWkt(int zone);
// WKT of WGS84 longitude and latitude.
inline std::string GeographicWkt() {
    return UtmWkt(0);
}

// Appends plain little-endian bytes.
class ByteWriter {
  public:
    template <typename T>
    ByteWriter& Put(const T& value) {
        const std::size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
        return *this;
    }
    ByteWriter& PutText(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadFile(const std::string& path);

// Releases a handle when the test ends, whatever the outcome.
struct HandleCloser {
    void operator()(LayerHandle* handle) const { LayerDispose(handle); }
};
using Handle = std::unique_ptr<LayerHandle, HandleCloser>;

// All the values of a layer's value grid, row-major.
std::vector<float> ReadAllValues(LayerHandle* handle);

}  // namespace tessella::test
