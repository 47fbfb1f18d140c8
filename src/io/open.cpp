// GDAL readers for data and classified layers, and the finishing step.
#include "io/open.h"

#include <cpl_error.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "io/file_mask.h"
#include "io/parallel_read.h"
#include "layer/grid_limits.h"
#include "layer/statistics.h"
#include "platform/failure_note.h"
#include "platform/file_set.h"

namespace tessella {

namespace {

const double kDefaultTransform[6] = {0, 1, 0, 0, 0, 1};
// The widest grid whose bin stride (the width rounded up to a multiple of 4)
// still fits in int32.
constexpr int32_t kMaxWidth = INT32_MAX - 3;

// Projection and geotransform, common to both GDAL readers.
ReadStatus ReadGeoreference(DiskLayer& layer, GDALDatasetH dataset) {
    if (const char* wkt = GDALGetProjectionRef(dataset)) {
        layer.projectionWkt = CopyTextToHeap(*layer.heap, wkt);
        if (!layer.projectionWkt) {
            NoteFailure("out of memory for the projection text");
            return ReadStatus::kTooLarge;
        }
    }
    ReadGeoTransform(dataset, layer.geoTransform);
    return ReadStatus::kOk;
}

float BandNoData(GDALRasterBandH band) {
    return MissingValueOf(band, kUndeclaredNoData);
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

// What both GDAL readers share: the dataset and the band, projection,
// geotransform and the band's no-data value.
ReadStatus OpenBandForLayer(DiskLayer& layer, const char* path, int32_t bandNumber,
                            GdalRegistration& gdal, GdalDataset& dataset, GDALRasterBandH& band) {
    ReadStatus status = OpenGdalBand(path, bandNumber, gdal, dataset, band);
    if (status == ReadStatus::kOk) status = ReadGeoreference(layer, dataset.get());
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

// Why a window cannot be taken from a band of the given size, or "".
std::string WindowProblem(const CellWindow& w, int32_t bandWidth, int32_t bandHeight) {
    const std::string name = "the window (column " + std::to_string(w.column) + ", row " +
                             std::to_string(w.row) + ", " + std::to_string(w.width) + " x " +
                             std::to_string(w.height) + ")";
    if (w.width <= 0 || w.height <= 0) return name + " holds no cell";
    if (w.width > kMaxWidth) return name + " is too wide";
    if (w.column < 0 || w.row < 0 || int64_t{w.column} + w.width > bandWidth ||
        int64_t{w.row} + w.height > bandHeight)
        return name + " reaches beyond the raster's " + std::to_string(bandWidth) + " x " +
               std::to_string(bandHeight) + " cells";
    return "";
}

ReadStatus RefuseWindow(const char* path, const CellWindow& w, GDALRasterBandH band) {
    const std::string problem =
        WindowProblem(w, GDALGetRasterBandXSize(band), GDALGetRasterBandYSize(band));
    if (problem.empty()) return ReadStatus::kOk;
    NoteFailure(Quoted(path) + ": " + problem);
    return ReadStatus::kUnsupported;
}

// The georeference of the window's corner cell.
void MoveOriginToWindow(DiskLayer& layer, const CellWindow& w) {
    double* g = layer.geoTransform;
    const double column = w.column, row = w.row;
    g[0] += column * g[1] + row * g[2];
    g[3] += column * g[4] + row * g[5];
}

// Lines a window reads in one call when its rows lie evenly in memory, so
// GDAL walks its sources once a chunk instead of once a line.
int32_t LinesPerRead(const DiskLayer& layer, int32_t width, int32_t height) {
    constexpr int64_t kCellsPerRead = int64_t{1} << 18;
    if (height < 2) return 1;
    const std::ptrdiff_t stride =
        reinterpret_cast<const char*>(layer.rows[1]) - reinterpret_cast<const char*>(layer.rows[0]);
    if (stride < static_cast<std::ptrdiff_t>(width) * 4 || stride > INT_MAX) return 1;
    for (int32_t r = 2; r < height; ++r)
        if (reinterpret_cast<const char*>(layer.rows[r]) -
                reinterpret_cast<const char*>(layer.rows[r - 1]) !=
            stride)
            return 1;
    return static_cast<int32_t>(std::clamp<int64_t>(kCellsPerRead / width, 1, height));
}

bool ReadWindowLines(GDALRasterBandH band, const CellWindow& w, DiskLayer& layer, int32_t top,
                     int32_t lines) {
    const int lineSpace =
        lines > 1 ? static_cast<int>(reinterpret_cast<const char*>(layer.rows[top + 1]) -
                                     reinterpret_cast<const char*>(layer.rows[top]))
                  : 0;
    return GDALRasterIO(band, GF_Read, w.column, w.row + top, w.width, lines, layer.rows[top],
                        w.width, lines, GDT_Float32, 0, lineSpace) == CE_None;
}

// A window's cells into the rows, several lines a call; a failed call is
// read again line by line, so the failure names the first unreadable line.
ReadStatus ReadWindowValues(DiskLayer& layer, const char* path, GDALRasterBandH band,
                            const CellWindow& w, kernels::RangeScan* scan) {
    if (!GridFitsInMemory(path, w.width, w.height, GridKind::kValuesAndBins))
        return ReadStatus::kTooLarge;
    if (!AllocateRows(layer, w.width, w.height, false, false)) {
        NoteGridOutOfMemory(path, w.width, w.height, GridKind::kValuesAndBins);
        return ReadStatus::kTooLarge;
    }
    // Unlike a whole band's, a window's blocks are not dropped as it goes
    // (no BlockRowDropper): the dataset closes with the window, and in a
    // mosaic a flush reaches the files' tiles, which a window's next lines
    // may still need.
    const int32_t bandHeight = GDALGetRasterBandYSize(band);
    const int32_t chunk = LinesPerRead(layer, w.width, w.height);
    for (int32_t top = 0; top < w.height; top += chunk) {
        const int32_t lines = std::min(chunk, w.height - top);
        if (!ReadWindowLines(band, w, layer, top, lines)) {
            for (int32_t k = 0; k < lines; ++k)
                if (!ReadWindowLines(band, w, layer, top + k, 1))
                    return LineUnreadable(path, w.row + top + k, bandHeight);
        }
        if (scan)
            for (int32_t k = 0; k < lines; ++k)
                kernels::ScanValidRow(layer.rows[top + k], w.width, layer.noData, *scan);
    }
    return ReadStatus::kOk;
}

std::string BandCountText(int32_t count) {
    return std::to_string(count) + (count == 1 ? " band" : " bands");
}

}  // namespace

void ReadGeoTransform(GDALDatasetH dataset, double* transform) {
    if (GDALGetGeoTransform(dataset, transform) != CE_None)
        for (int i = 0; i < 6; ++i)
            transform[i] = kDefaultTransform[i];
}

ReadStatus OpenGdalBand(const char* path, int32_t bandNumber, GdalRegistration& gdal,
                        GdalDataset& dataset, GDALRasterBandH& band) {
    band = nullptr;
    if (!RoomForGdalOpening()) {
        NoteFailure("out of memory: no room left to open " + Quoted(path));
        return ReadStatus::kTooLarge;
    }
    EnsureGdalRegistered(gdal);
    // GDAL's own decoding threads report on handlers of their own (so their
    // messages would be printed) and may end a read differently from one
    // thread: the engine's dataset decodes on the calling thread, and the
    // engine's own workers (io/parallel_read) do the rest.
    const char* const oneThread[] = {"NUM_THREADS=1", nullptr};
    dataset.Reset(GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                             nullptr, oneThread, nullptr));
    if (!dataset) {
        NoteFailure("cannot open " + Quoted(path));
        return ReadStatus::kCannotOpen;
    }
    const int32_t count = GDALGetRasterCount(dataset.get());
    if (count < 1) {
        NoteFailure(Quoted(path) + " has no raster band");
        return ReadStatus::kUnsupported;
    }
    if (bandNumber < 1 || bandNumber > count) {
        NoteFailure(Quoted(path) + " has no band " + std::to_string(bandNumber) + ": it has " +
                    BandCountText(count));
        return ReadStatus::kUnsupported;
    }
    band = GDALGetRasterBand(dataset.get(), bandNumber);
    if (band) return ReadStatus::kOk;
    NoteFailure(Quoted(path) + ": band " + std::to_string(bandNumber) + " cannot be read");
    return ReadStatus::kCorrupt;
}

ReadStatus ReadGdalRaster(DiskLayer& layer, const char* path, int32_t bandNumber,
                          GdalRegistration& gdal, int32_t& width, int32_t& height,
                          kernels::RangeScan* scan) {
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    ReadStatus status = OpenBandForLayer(layer, path, bandNumber, gdal, dataset, band);
    if (status == ReadStatus::kOk)
        status = ReadBandValues(layer, path, dataset, band, width, height, scan);
    if (status != ReadStatus::kOk) return status;
    return ApplyFileMaskToValues(layer, path, band, width, height, scan);
}

ReadStatus ReadGdalRasterWindow(DiskLayer& layer, const char* path, int32_t bandNumber,
                                GdalRegistration& gdal, const CellWindow& window,
                                kernels::RangeScan* scan) {
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    ReadStatus status = OpenBandForLayer(layer, path, bandNumber, gdal, dataset, band);
    if (status == ReadStatus::kOk) status = RefuseWindow(path, window, band);
    if (status == ReadStatus::kOk) status = ReadWindowValues(layer, path, band, window, scan);
    if (status != ReadStatus::kOk) return status;
    MoveOriginToWindow(layer, window);
    return ApplyFileMaskToValues(layer, path, band, window.width, window.height, scan,
                                 window.column, window.row);
}

namespace {

// The window's class codes into fresh bins (code k gives the byte k mod 256,
// -9999 gives 255).
ReadStatus ReadClassLines(DiskLayer& layer, const char* path, GdalDataset& dataset,
                          GDALRasterBandH band, const CellWindow& w, int32_t rasterHeight) {
    if (!GridFitsInMemory(path, w.width, w.height, GridKind::kBinsOnly))
        return ReadStatus::kTooLarge;
    layer.width = w.width;
    layer.height = w.height;
    layer.binStride = PaddedStride(w.width);
    layer.bins = static_cast<uint8_t*>(layer.heap->AllocateZeroed(
        static_cast<std::size_t>(layer.binStride) * static_cast<std::size_t>(w.height)));
    std::unique_ptr<int32_t[]> scratch(new (std::nothrow) int32_t[w.width > 0 ? w.width : 1]);
    if ((!layer.bins && layer.binStride > 0 && w.height > 0) || !scratch) {
        NoteGridOutOfMemory(path, w.width, w.height, GridKind::kBinsOnly);
        return ReadStatus::kTooLarge;
    }
    BlockRowDropper dropper(dataset.get(), band);
    for (int32_t i = 0; i < w.height; ++i) {
        if (GDALRasterIO(band, GF_Read, w.column, w.row + i, w.width, 1, scratch.get(), w.width, 1,
                         GDT_Int32, 0, 0) != CE_None)
            return LineUnreadable(path, w.row + i, rasterHeight);
        uint8_t* binRow = layer.bins + static_cast<std::size_t>(i) * layer.binStride;
        for (int32_t j = 0; j < w.width; ++j) {
            const int32_t k = scratch[j];
            binRow[j] = k == -9999 ? 255 : static_cast<uint8_t>(k & 0xFF);
        }
        dropper.LineDone(w.row + i, rasterHeight);
    }
    layer.isCategorical = 1;
    return ReadStatus::kOk;
}

}  // namespace

ReadStatus ReadClassifiedLayer(DiskLayer& layer, const char* path, int32_t bandNumber,
                               GdalRegistration& gdal) {
    CompleteInterruptedSave(path);  // a killed save's set opens whole
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    ReadStatus status = OpenBandForLayer(layer, path, bandNumber, gdal, dataset, band);
    if (status != ReadStatus::kOk) return status;
    const int32_t width = GDALGetRasterXSize(dataset.get());
    const int32_t height = GDALGetRasterYSize(dataset.get());
    if (width > kMaxWidth || width < 0 || height < 0) return SizeRefused(path, width, height);
    if (GDALGetRasterBandXSize(band) < width || GDALGetRasterBandYSize(band) < height) {
        NoteFailure(Quoted(path) + ": band " + std::to_string(bandNumber) +
                    " is smaller than the raster");
        return ReadStatus::kCorrupt;
    }
    status = ReadClassLines(layer, path, dataset, band, CellWindow{0, 0, width, height}, height);
    if (status != ReadStatus::kOk) return status;
    return ApplyFileMaskToBins(layer, path, band);
}

ReadStatus ReadClassifiedLayerWindow(DiskLayer& layer, const char* path, int32_t bandNumber,
                                     GdalRegistration& gdal, const CellWindow& window) {
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    ReadStatus status = OpenBandForLayer(layer, path, bandNumber, gdal, dataset, band);
    if (status == ReadStatus::kOk) status = RefuseWindow(path, window, band);
    if (status == ReadStatus::kOk)
        status = ReadClassLines(layer, path, dataset, band, window, GDALGetRasterBandYSize(band));
    if (status != ReadStatus::kOk) return status;
    MoveOriginToWindow(layer, window);
    return ApplyFileMaskToBins(layer, path, band, window.column, window.row);
}

bool FinishOpenedLayer(DiskLayer& layer, int32_t width, int32_t height, const CurrentMask& mask,
                       const kernels::RangeScan* scan, bool binned) {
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
    return binned ? ComputeStatistics(layer, mask, &made) : ComputeStatisticsUnbinned(layer, &made);
}

}  // namespace tessella
