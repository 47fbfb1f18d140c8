// The block kept is the band's own block around the cell (cut down where a
// driver reports a block too large to keep), read through GDAL's block
// cache as whole windows, so a walk along a row or a column of positions
// reads each block once, and the values are converted exactly as the
// band's opening converts them.
#include "io/cell_reader.h"

#include <algorithm>
#include <new>

#include "io/file_mask.h"
#include "io/open.h"
#include "io/read_data_layer.h"
#include "platform/failure_note.h"
#include "platform/file_set.h"

namespace tessella {

namespace {

// The most cells a kept block holds (a megabyte of float32, two of float64).
constexpr int64_t kKeptCells = int64_t{1} << 18;

std::string CellText(int32_t column, int32_t row) {
    return "column " + std::to_string(column) + ", row " + std::to_string(row);
}

}  // namespace

ReadStatus CellReader::Open(const char* path, int32_t bandNumber, GdalRegistration& gdal) {
    if (RefuseOwnFormatWindow(path)) return ReadStatus::kUnsupported;
    // A save of this file killed half-way is finished first, as the
    // opening does, so the cells are the opening's.
    CompleteInterruptedSave(path);
    path_ = path;
    const ReadStatus status = OpenGdalBand(path, bandNumber, gdal, dataset_, band_);
    if (status != ReadStatus::kOk) return status;
    width_ = GDALGetRasterBandXSize(band_);
    height_ = GDALGetRasterBandYSize(band_);
    ReadGeoTransform(dataset_.get(), transform_);
    if (const char* wkt = GDALGetProjectionRef(dataset_.get())) projection_ = wkt;
    noData_ = MissingValueOf(band_, kUndeclaredNoData);
    if (HasFileMask(band_)) {
        mask_ = GDALGetMaskBand(band_);
        if (!mask_) {
            NoteFailure(Quoted(path) + ": the mask band cannot be read");
            return ReadStatus::kCorrupt;
        }
    }
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(band_, &blockWidth, &blockHeight);
    tileWidth_ = std::clamp<int32_t>(blockWidth, 1, std::max<int32_t>(width_, 1));
    tileHeight_ = std::clamp<int32_t>(blockHeight, 1, std::max<int32_t>(height_, 1));
    while (int64_t{tileWidth_} * tileHeight_ > kKeptCells) {
        if (tileHeight_ > 1)
            tileHeight_ = (tileHeight_ + 1) / 2;
        else
            tileWidth_ = (tileWidth_ + 1) / 2;
    }
    return ReadStatus::kOk;
}

bool CellReader::Inside(int32_t column, int32_t row) const {
    if (column >= 0 && row >= 0 && column < width_ && row < height_) return true;
    NoteFailure(Quoted(path_) + ": the cell at " + CellText(column, row) +
                " is outside the raster's " + std::to_string(width_) + " x " +
                std::to_string(height_) + " cells");
    return false;
}

bool CellReader::ReadWindow(GDALRasterBandH band, GDALDataType type, void* into, const char* what) {
    if (GDALRasterIO(band, GF_Read, block_.column, block_.row, block_.width, block_.height, into,
                     block_.width, block_.height, type, 0, 0) == CE_None)
        return true;
    NoteFailure(Quoted(path_) + ": the " + what + " of the block at " +
                CellText(block_.column, block_.row) + " cannot be read");
    return false;
}

bool CellReader::Load(int32_t column, int32_t row, bool wide) {
    if (!block_.Holds(column, row)) {
        Block fresh;
        fresh.column = column / tileWidth_ * tileWidth_;
        fresh.row = row / tileHeight_ * tileHeight_;
        fresh.width = std::min(tileWidth_, width_ - fresh.column);
        fresh.height = std::min(tileHeight_, height_ - fresh.row);
        block_ = std::move(fresh);
        if (mask_) {
            std::vector<uint8_t> valid(static_cast<std::size_t>(block_.width) * block_.height);
            if (!ReadWindow(mask_, GDT_Byte, valid.data(), "mask")) {
                block_ = Block{};
                return false;
            }
            block_.valid = std::move(valid);
        }
    }
    const std::size_t cells = static_cast<std::size_t>(block_.width) * block_.height;
    if (wide && block_.values64.empty()) {
        std::vector<double> values(cells);
        if (!ReadWindow(band_, GDT_Float64, values.data(), "values")) return false;
        block_.values64 = std::move(values);
    }
    if (!wide && block_.values.empty()) {
        std::vector<float> values(cells);
        if (!ReadWindow(band_, GDT_Float32, values.data(), "values")) return false;
        block_.values = std::move(values);
    }
    return true;
}

bool CellReader::Value(int32_t column, int32_t row, float& value) {
    if (!Inside(column, row) || !Load(column, row, false)) return false;
    const std::size_t at = block_.Index(column, row);
    value = !block_.valid.empty() && block_.valid[at] == 0 ? noData_ : block_.values[at];
    return true;
}

bool CellReader::Value64(int32_t column, int32_t row, double& value) {
    if (!Inside(column, row) || !Load(column, row, true)) return false;
    const std::size_t at = block_.Index(column, row);
    value = !block_.valid.empty() && block_.valid[at] == 0 ? static_cast<double>(noData_)
                                                           : block_.values64[at];
    return true;
}

}  // namespace tessella
