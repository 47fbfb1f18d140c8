// GDAL readers for data and classified layers, and the finishing step.
#include "layer/open.h"

#include <cpl_error.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "layer/parallel_read.h"
#include "layer/statistics.h"

namespace tessella {

namespace {

const double kDefaultTransform[6] = {0, 1, 0, 0, 0, 1};
// The widest grid whose bin stride (the width rounded up to a multiple of 4)
// still fits in int32.
constexpr int32_t kMaxWidth = INT32_MAX - 3;

// Projection, geotransform and band 1, common to both GDAL readers.
ReadStatus ReadGeoreference(DiskLayer& layer, GDALDatasetH dataset, GDALRasterBandH& band) {
    if (const char* wkt = GDALGetProjectionRef(dataset)) {
        layer.projectionWkt = CopyTextToHeap(*layer.heap, wkt);
        if (!layer.projectionWkt) return ReadStatus::kTooLarge;
    }
    if (GDALGetGeoTransform(dataset, layer.geoTransform) != CE_None)
        for (int i = 0; i < 6; ++i)
            layer.geoTransform[i] = kDefaultTransform[i];
    band = GDALGetRasterCount(dataset) >= 1 ? GDALGetRasterBand(dataset, 1) : nullptr;
    return band ? ReadStatus::kOk : ReadStatus::kUnsupported;
}

float BandNoData(GDALRasterBandH band) {
    int declared = 0;
    const double value = GDALGetRasterNoDataValue(band, &declared);
    return declared ? static_cast<float>(value) : kUndeclaredNoData;
}

// GDAL's block cache would keep a second copy of every line it delivered.
// Once a whole row of blocks has been read its blocks are of no further use,
// so they are dropped from this dataset's cache; the process-wide cache
// settings stay as the host made them.
class BlockRowDropper {
  public:
    BlockRowDropper(GDALDatasetH dataset, GDALRasterBandH band) : dataset_(dataset) {
        int blockWidth = 0, blockHeight = 0;
        GDALGetBlockSize(band, &blockWidth, &blockHeight);
        blockHeight_ = blockHeight > 0 ? blockHeight : 1;
    }
    void LineDone(int32_t line, int32_t height) {
        if ((line + 1) % blockHeight_ == 0 || line + 1 == height) GDALFlushCache(dataset_);
    }

  private:
    GDALDatasetH dataset_;
    int32_t blockHeight_ = 1;
};

// Blocks of exactly one full line of native float32, in a band that is the
// dataset's only one (so decoding a block fills no other band's cache).
bool LinesAreFloatBlocks(GDALRasterBandH band, int32_t width) {
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    return blockWidth == width && blockHeight == 1 && GDALGetRasterDataType(band) == GDT_Float32 &&
           GDALGetRasterCount(GDALGetBandDataset(band)) == 1;
}

// What both GDAL readers share: the dataset opened read-only, projection,
// geotransform, band 1 and its no-data value.
ReadStatus OpenBandOne(DiskLayer& layer, const char* path, GdalRegistration& gdal,
                       GdalDataset& dataset, GDALRasterBandH& band) {
    EnsureGdalRegistered(gdal);
    dataset.Reset(GDALOpen(path, GA_ReadOnly));
    if (!dataset) return ReadStatus::kCannotOpen;
    const ReadStatus status = ReadGeoreference(layer, dataset.get(), band);
    if (status == ReadStatus::kOk) layer.noData = BandNoData(band);
    return status;
}

}  // namespace

ReadStatus ReadGdalRaster(DiskLayer& layer, const char* path, GdalRegistration& gdal,
                          int32_t& width, int32_t& height, kernels::RangeScan* scan) {
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    const ReadStatus status = OpenBandOne(layer, path, gdal, dataset, band);
    if (status != ReadStatus::kOk) return status;
    width = GDALGetRasterBandXSize(band);
    height = GDALGetRasterBandYSize(band);
    if (width > kMaxWidth) return ReadStatus::kTooLarge;
    if (width < 0 || height < 0) return ReadStatus::kCorrupt;
    if (!AllocateRows(layer, width, height, false)) return ReadStatus::kTooLarge;
    // Compressed blocks are decoded straight into the rows, on every core the
    // host lets GDAL use.
    if (const int32_t threads = DecodingThreads();
        WorthDecodingByBlocks(dataset.get(), band, threads)) {
        layer.width = width;
        layer.height = height;
        return ReadBlocksInParallel(layer, path, band, threads, scan);
    }
    if (LinesAreFloatBlocks(band, width)) {
        // Each block is one whole line of float32 cells: it is decoded
        // straight into its row, and GDAL's cache never sees it.
        for (int32_t i = 0; i < height; ++i) {
            if (GDALReadBlock(band, 0, i, layer.rows[i]) != CE_None) return ReadStatus::kCorrupt;
            if (scan) kernels::ScanValidRow(layer.rows[i], width, layer.noData, *scan);
        }
        return ReadStatus::kOk;
    }
    BlockRowDropper dropper(dataset.get(), band);
    for (int32_t i = 0; i < height; ++i) {
        if (GDALRasterIO(band, GF_Read, 0, i, width, 1, layer.rows[i], width, 1, GDT_Float32, 0,
                         0) != CE_None)
            return ReadStatus::kCorrupt;
        if (scan) kernels::ScanValidRow(layer.rows[i], width, layer.noData, *scan);
        dropper.LineDone(i, height);
    }
    return ReadStatus::kOk;
}

ReadStatus ReadClassifiedLayer(DiskLayer& layer, const char* path, GdalRegistration& gdal) {
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    const ReadStatus status = OpenBandOne(layer, path, gdal, dataset, band);
    if (status != ReadStatus::kOk) return status;
    const int32_t width = GDALGetRasterXSize(dataset.get());
    const int32_t height = GDALGetRasterYSize(dataset.get());
    if (width > kMaxWidth) return ReadStatus::kTooLarge;
    if (width < 0 || height < 0 || GDALGetRasterBandXSize(band) < width ||
        GDALGetRasterBandYSize(band) < height)
        return ReadStatus::kCorrupt;
    layer.width = width;
    layer.height = height;
    layer.binStride = PaddedStride(width);
    layer.bins = static_cast<uint8_t*>(layer.heap->AllocateZeroed(
        static_cast<std::size_t>(layer.binStride) * static_cast<std::size_t>(height)));
    if (!layer.bins && layer.binStride > 0 && height > 0) return ReadStatus::kTooLarge;
    std::unique_ptr<int32_t[]> scratch(new (std::nothrow) int32_t[width > 0 ? width : 1]);
    if (!scratch) return ReadStatus::kTooLarge;
    BlockRowDropper dropper(dataset.get(), band);
    for (int32_t i = 0; i < height; ++i) {
        if (GDALRasterIO(band, GF_Read, 0, i, width, 1, scratch.get(), width, 1, GDT_Int32, 0, 0) !=
            CE_None)
            return ReadStatus::kCorrupt;
        uint8_t* binRow = layer.bins + static_cast<std::size_t>(i) * layer.binStride;
        for (int32_t j = 0; j < width; ++j) {
            const int32_t k = scratch[j];
            binRow[j] = k == -9999 ? 255 : static_cast<uint8_t>(k & 0xFF);
        }
        dropper.LineDone(i, height);
    }
    layer.isCategorical = 1;
    return ReadStatus::kOk;
}

bool FinishOpenedLayer(DiskLayer& layer, int32_t width, int32_t height, const CurrentMask& mask,
                       const kernels::RangeScan* scan) {
    if (width > kMaxWidth) return false;
    layer.width = width;
    layer.height = height;
    layer.binStride = PaddedStride(width);
    const std::size_t binBytes =
        static_cast<std::size_t>(layer.binStride) * static_cast<std::size_t>(height);
    layer.bins = static_cast<uint8_t*>(layer.heap->AllocateZeroed(binBytes));
    if (!layer.bins) return false;
    // One walk for range and whole-number test together when the reader
    // made none.
    const kernels::RangeScan made = scan ? *scan : ScanValidValues(layer);
    layer.isCategorical = made.fractional ? 0 : 1;
    return ComputeStatistics(layer, mask, &made);
}

}  // namespace tessella
