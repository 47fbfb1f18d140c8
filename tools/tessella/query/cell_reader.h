// Single cells of a raster read through GDAL, block by block as they are
// asked for, so a query of a few positions never reads the whole grid. A
// cell holds the file's own value, at the precision of the band's type (a
// Float64 band is not rounded to float32); it is missing (NaN) where the
// engine's opening finds it missing: where, as float32, it equals the band's
// no-data value (the engine's -1e10 when the band declares none or has a
// mask of its own, which then decides alone), is NaN or
// -9999, or where the raster's own mask (per dataset, or an alpha band)
// marks it invalid.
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

    // Whether the band's values are float32 (or narrower), which the
    // shortest float32 text gives exactly; others need a float64 text.
    bool Float32Values() const;

    // The value at a cell inside the raster (NaN: missing). False with the
    // reason in error when its block cannot be read.
    bool Value(int32_t column, int32_t row, double& value, std::string& error) const;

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
