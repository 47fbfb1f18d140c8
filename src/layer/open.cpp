// GDAL readers for data and classified layers, and the finishing step.
#include "layer/open.h"

#include <cpl_error.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "layer/file_mask.h"
#include "layer/grid_limits.h"
#include "layer/parallel_read.h"
#include "layer/statistics.h"
#include "platform/failure_note.h"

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
        if (!layer.projectionWkt) {
            NoteFailure("out of memory for the projection text");
            return ReadStatus::kTooLarge;
        }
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
// settings stay as the host made them. Dropping walks every block of the
// band, so it waits until the rows read since the last drop hold enough to
// matter: after every row of blocks, a tall raster of small blocks (4 x
// 196610 cells in blocks of 4 x 3, a few hundred bytes of file) cost the
// square of its block count, seconds for a file that reads in milliseconds.
class BlockRowDropper {
  public:
    BlockRowDropper(GDALDatasetH dataset, GDALRasterBandH band) : dataset_(dataset) {
        int blockWidth = 0, blockHeight = 0;
        GDALGetBlockSize(band, &blockWidth, &blockHeight);
        blockHeight_ = blockHeight > 0 ? blockHeight : 1;
        const int bands = GDALGetRasterCount(dataset);
        blockRowBytes_ =
            static_cast<uint64_t>(blockHeight_) *
            static_cast<uint64_t>(GDALGetRasterBandXSize(band)) *
            static_cast<uint64_t>(GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band))) *
            static_cast<uint64_t>(bands > 0 ? bands : 1);
    }
    void LineDone(int32_t line, int32_t height) {
        if ((line + 1) % blockHeight_ != 0 && line + 1 != height) return;
        held_ += blockRowBytes_;
        if (held_ < kDropAfterBytes) return;
        GDALFlushCache(dataset_);
        held_ = 0;
    }

  private:
    static constexpr uint64_t kDropAfterBytes = uint64_t{32} << 20;
    GDALDatasetH dataset_;
    int32_t blockHeight_ = 1;
    uint64_t blockRowBytes_ = 0;
    uint64_t held_ = 0;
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
    // GDAL's own decoding threads report on handlers of their own (so their
    // messages would be printed) and may end a read differently from one
    // thread: the engine's dataset decodes on the calling thread, and the
    // engine's own workers (layer/parallel_read) do the rest.
    const char* const oneThread[] = {"NUM_THREADS=1", nullptr};
    dataset.Reset(GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                             nullptr, oneThread, nullptr));
    if (!dataset) {
        NoteFailure("cannot open " + Quoted(path));
        return ReadStatus::kCannotOpen;
    }
    const ReadStatus status = ReadGeoreference(layer, dataset.get(), band);
    if (status == ReadStatus::kUnsupported) NoteFailure(Quoted(path) + " has no raster band");
    if (status == ReadStatus::kOk) layer.noData = BandNoData(band);
    return status;
}

ReadStatus SizeRefused(const char* path, int32_t width, int32_t height) {
    if (width > kMaxWidth) {
        NoteFailure(Quoted(path) + " is too wide: " + std::to_string(width) + " columns");
        return ReadStatus::kTooLarge;
    }
    NoteFailure(Quoted(path) + " has a negative size: " + std::to_string(width) + " x " +
                std::to_string(height));
    return ReadStatus::kCorrupt;
}

ReadStatus LineUnreadable(const char* path, int32_t line, int32_t height) {
    NoteFailure(Quoted(path) + ": line " + std::to_string(line + 1) + " of " +
                std::to_string(height) + " cannot be read");
    return ReadStatus::kCorrupt;
}

// The band's cells into the rows, by the fastest way the file allows.
ReadStatus ReadBandValues(DiskLayer& layer, const char* path, GdalDataset& dataset,
                          GDALRasterBandH band, int32_t& width, int32_t& height,
                          kernels::RangeScan* scan) {
    width = GDALGetRasterBandXSize(band);
    height = GDALGetRasterBandYSize(band);
    if (width > kMaxWidth || width < 0 || height < 0) return SizeRefused(path, width, height);
    if (!GridFitsInMemory(path, width, height, GridKind::kValuesAndBins))
        return ReadStatus::kTooLarge;
    if (!AllocateRows(layer, width, height, false)) {
        NoteGridOutOfMemory(path, width, height, GridKind::kValuesAndBins);
        return ReadStatus::kTooLarge;
    }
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
            if (GDALReadBlock(band, 0, i, layer.rows[i]) != CE_None)
                return LineUnreadable(path, i, height);
            if (scan) kernels::ScanValidRow(layer.rows[i], width, layer.noData, *scan);
        }
        return ReadStatus::kOk;
    }
    BlockRowDropper dropper(dataset.get(), band);
    for (int32_t i = 0; i < height; ++i) {
        if (GDALRasterIO(band, GF_Read, 0, i, width, 1, layer.rows[i], width, 1, GDT_Float32, 0,
                         0) != CE_None)
            return LineUnreadable(path, i, height);
        if (scan) kernels::ScanValidRow(layer.rows[i], width, layer.noData, *scan);
        dropper.LineDone(i, height);
    }
    return ReadStatus::kOk;
}

}  // namespace

ReadStatus ReadGdalRaster(DiskLayer& layer, const char* path, GdalRegistration& gdal,
                          int32_t& width, int32_t& height, kernels::RangeScan* scan) {
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    ReadStatus status = OpenBandOne(layer, path, gdal, dataset, band);
    if (status == ReadStatus::kOk)
        status = ReadBandValues(layer, path, dataset, band, width, height, scan);
    if (status != ReadStatus::kOk) return status;
    return ApplyFileMaskToValues(layer, path, band, width, height, scan);
}

ReadStatus ReadClassifiedLayer(DiskLayer& layer, const char* path, GdalRegistration& gdal) {
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    const ReadStatus status = OpenBandOne(layer, path, gdal, dataset, band);
    if (status != ReadStatus::kOk) return status;
    const int32_t width = GDALGetRasterXSize(dataset.get());
    const int32_t height = GDALGetRasterYSize(dataset.get());
    if (width > kMaxWidth || width < 0 || height < 0) return SizeRefused(path, width, height);
    if (GDALGetRasterBandXSize(band) < width || GDALGetRasterBandYSize(band) < height) {
        NoteFailure(Quoted(path) + ": band 1 is smaller than the raster");
        return ReadStatus::kCorrupt;
    }
    if (!GridFitsInMemory(path, width, height, GridKind::kBinsOnly)) return ReadStatus::kTooLarge;
    layer.width = width;
    layer.height = height;
    layer.binStride = PaddedStride(width);
    layer.bins = static_cast<uint8_t*>(layer.heap->AllocateZeroed(
        static_cast<std::size_t>(layer.binStride) * static_cast<std::size_t>(height)));
    std::unique_ptr<int32_t[]> scratch(new (std::nothrow) int32_t[width > 0 ? width : 1]);
    if ((!layer.bins && layer.binStride > 0 && height > 0) || !scratch) {
        NoteGridOutOfMemory(path, width, height, GridKind::kBinsOnly);
        return ReadStatus::kTooLarge;
    }
    BlockRowDropper dropper(dataset.get(), band);
    for (int32_t i = 0; i < height; ++i) {
        if (GDALRasterIO(band, GF_Read, 0, i, width, 1, scratch.get(), width, 1, GDT_Int32, 0, 0) !=
            CE_None)
            return LineUnreadable(path, i, height);
        uint8_t* binRow = layer.bins + static_cast<std::size_t>(i) * layer.binStride;
        for (int32_t j = 0; j < width; ++j) {
            const int32_t k = scratch[j];
            binRow[j] = k == -9999 ? 255 : static_cast<uint8_t>(k & 0xFF);
        }
        dropper.LineDone(i, height);
    }
    layer.isCategorical = 1;
    return ApplyFileMaskToBins(layer, path, band);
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
