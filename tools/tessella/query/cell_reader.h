// Single cells of a raster read through GDAL, block by block as they are
// asked for, so a query of a few positions never reads the whole grid. The
// value of a cell is the one the engine's opening gives it: band 1 as
// float32; missing (NaN) where it equals the band's no-data value (the
// engine's -1e10 when the band declares none), is NaN or -9999, or where the
// raster's own mask (per dataset, or an alpha band) marks it invalid.
#pragma once

#include <gdal.h>

#include <cstdint>
#include <string>

namespace tessella::cli {

// Whether the engine reads path through GDAL (not its own .rlg or .flt).
bool EngineReadsThroughGdal(const std::string& path);

class CellReader {
  public:
    CellReader() = default;
    ~CellReader();
    CellReader(const CellReader&) = delete;
    CellReader& operator=(const CellReader&) = delete;

    // False with the reason in error.
    bool Open(const std::string& path, std::string& error);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const double* Transform() const { return transform_; }
    const std::string& Projection() const { return projection_; }
    // The band's scale and offset (1 and 0 when it has none).
    double Scale() const { return GDALGetRasterScale(band_, nullptr); }
    double Offset() const { return GDALGetRasterOffset(band_, nullptr); }

    // The value at a cell inside the raster (NaN: missing). False with the
    // reason in error when its block cannot be read.
    bool Value(int32_t column, int32_t row, float& value, std::string& error) const;

  private:
    GDALDatasetH dataset_ = nullptr;
    GDALRasterBandH band_ = nullptr;
    GDALRasterBandH mask_ = nullptr;  // null: no file mask
    int32_t width_ = 0;
    int32_t height_ = 0;
    double transform_[6] = {0, 1, 0, 0, 0, 1};
    std::string projection_;
    float noData_ = 0.0f;
};

// The class the engine gives a value after LayerMarkClassifiedData: the low
// byte of its whole part for a valid value inside the int32 range, else 0;
// the byte 255 reads as 0.
int32_t ClassOfValue(float value);

}  // namespace tessella::cli
