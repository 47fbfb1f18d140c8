/*
 * Carries a raster file's own validity mask over to cells already read into a layer: a cell with
 * mask value 0 becomes the layer's noData in float rows, or 255 in class bins. HasFileMask decides
 * whether such a mask counts, and the other entry points all consult it, so the choice of noData
 * and the masking agree. Both apply functions go through ForEachMaskLine, which holds one mask
 * line at a time. The cells must be read before the mask is applied, since a later read would
 * overwrite the marks.
 */
#include "io/file_mask.h"

#include <memory>
#include <new>
#include <string>

#include "platform/failure_note.h"

namespace tessella {

namespace {

constexpr uint8_t kNoClass = 255;

// Reads the mask line by line into a scratch row and hands each line to
// apply(line, maskRow).
template <typename Apply>
ReadStatus ForEachMaskLine(const char* path, GDALRasterBandH band, int32_t column, int32_t row,
                           int32_t width, int32_t height, Apply apply) {
    GDALRasterBandH mask = GDALGetMaskBand(band);
    if (!mask) {
        NoteFailure(Quoted(path) + ": the mask band cannot be read");
        return ReadStatus::kCorrupt;
    }
    // At least one element, so a width of 0 still gets a buffer; nothrow turns a failed allocation
    // into kTooLarge instead of an exception.
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[width > 0 ? width : 1]);
    if (!line) {
        NoteFailure("out of memory for a mask line of " + Quoted(path));
        return ReadStatus::kTooLarge;
    }
    for (int32_t i = 0; i < height; ++i) {
        if (GDALRasterIO(mask, GF_Read, column, row + i, width, 1, line.get(), width, 1, GDT_Byte,
                         0, 0) != CE_None) {
            NoteFailure(Quoted(path) + ": line " + std::to_string(i + 1) + " of " +
                        std::to_string(height) + " of the mask band cannot be read");
            return ReadStatus::kCorrupt;
        }
        apply(i, line.get());
    }
    return ReadStatus::kOk;
}

}  // namespace

bool HasFileMask(GDALRasterBandH band) {
    const int flags = GDALGetMaskFlags(band);
    // Tested first because GDAL can set GMF_NODATA together with GMF_PER_DATASET, and such a mask
    // still only repeats no-data values.
    if (flags & (GMF_ALL_VALID | GMF_NODATA)) return false;
    return (flags & (GMF_PER_DATASET | GMF_ALPHA)) != 0;
}

float MissingValueOf(GDALRasterBandH band, float undeclared) {
    int declared = 0;
    const double value = GDALGetRasterNoDataValue(band, &declared);
    return declared && !HasFileMask(band) ? static_cast<float>(value) : undeclared;
}

ReadStatus ApplyFileMaskToValues(DiskLayer& layer, const char* path, GDALRasterBandH band,
                                 int32_t width, int32_t height, kernels::RangeScan* scan,
                                 int32_t column, int32_t row) {
    if (!HasFileMask(band)) return ReadStatus::kOk;
    const float noData = layer.noData;
    const ReadStatus status = ForEachMaskLine(path, band, column, row, width, height,
                                              [&](int32_t i, const uint8_t* valid) {
                                                  // This row is the layer's and hides the parameter of
                                                  // that name, the window's first line in the band.
                                                  float* row = layer.rows[i];
                                                  for (int32_t j = 0; j < width; ++j)
                                                      if (valid[j] == 0) row[j] = noData;
                                              });
    if (status != ReadStatus::kOk || !scan) return status;
    // The reader scanned the rows before the mask reached them.
    *scan = kernels::RangeScan{};
    for (int32_t i = 0; i < height; ++i)
        kernels::ScanValidRow(layer.rows[i], width, noData, *scan);
    return ReadStatus::kOk;
}

ReadStatus ApplyFileMaskToBins(DiskLayer& layer, const char* path, GDALRasterBandH band,
                               int32_t column, int32_t row) {
    if (!HasFileMask(band)) return ReadStatus::kOk;
    return ForEachMaskLine(
        path, band, column, row, layer.width, layer.height, [&](int32_t i, const uint8_t* valid) {
            // Rows are stepped by binStride, not by the width, and the index is widened before the
            // multiplication.
            uint8_t* bins = layer.bins + static_cast<std::size_t>(i) * layer.binStride;
            for (int32_t j = 0; j < layer.width; ++j)
                if (valid[j] == 0) bins[j] = kNoClass;
        });
}

}  // namespace tessella
