// Single cells of a band read through GDAL as the band's opening would hold
// them, for hosts that ask for a few positions (or many, one after another)
// and must not read the whole grid: the dataset stays open between cells,
// and the block around the last cell asked for is kept.
#pragma once

#include <gdal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/gdal_dataset.h"
#include "io/read_status.h"

namespace tessella {

class CellReader {
  public:
    CellReader() = default;
    CellReader(const CellReader&) = delete;
    CellReader& operator=(const CellReader&) = delete;

    // Band bandNumber (1-based) of path; a file the engine reads with a
    // reader of its own (.rlg, .flt) is refused, as windows are.
    ReadStatus Open(const char* path, int32_t bandNumber, GdalRegistration& gdal);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const double* Transform() const { return transform_; }
    const std::string& Projection() const { return projection_; }
    // The layer's noData: what a missing cell of the band's opening holds.
    float NoData() const { return noData_; }

    // The cell as the band's opening holds it (a cell the file's mask marks
    // invalid holds NoData()). False, noting why, outside the raster or when
    // the block cannot be read.
    bool Value(int32_t column, int32_t row, float& value);
    // The same at the precision of the band's type (a Float64 cell is not
    // rounded to float32).
    bool Value64(int32_t column, int32_t row, double& value);

  private:
    // The cached block: cells [column, column + width) x [row, row + height),
    // each form read when first asked for.
    struct Block {
        int32_t column = -1;
        int32_t row = -1;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<float> values;
        std::vector<double> values64;
        std::vector<uint8_t> valid;  // the file mask's bytes; empty without one
        bool Holds(int32_t c, int32_t r) const {
            return c >= column && r >= row && c - column < width && r - row < height;
        }
        std::size_t Index(int32_t c, int32_t r) const {
            return static_cast<std::size_t>(r - row) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(c - column);
        }
    };

    bool Inside(int32_t column, int32_t row) const;
    bool Load(int32_t column, int32_t row, bool wide);
    bool ReadWindow(GDALRasterBandH band, GDALDataType type, void* into, const char* what);

    std::string path_;
    GdalDataset dataset_;
    GDALRasterBandH band_ = nullptr;
    GDALRasterBandH mask_ = nullptr;  // null: no mask of the file's own
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t tileWidth_ = 1;
    int32_t tileHeight_ = 1;
    double transform_[6] = {0, 1, 0, 0, 0, 1};
    std::string projection_;
    float noData_ = 0.0f;
    Block block_;
};

}  // namespace tessella
