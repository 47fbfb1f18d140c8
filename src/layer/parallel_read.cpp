// Each worker owns its dataset handle, its block buffer and its share of the
// scan; the only things shared are the row table (each row written by one
// worker), the next block row to take and the failure flag. GDAL's block
// cache is not used: blocks are decoded straight into the worker's buffer,
// so no block outlives its copy into the rows.
#include "layer/parallel_read.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_multiproc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "layer/gdal_dataset.h"

namespace tessella {

namespace {

struct Shared {
    explicit Shared(DiskLayer& target) : layer(target) {}
    DiskLayer& layer;
    GDALDataType type = GDT_Float32;
    int blockWidth = 0;
    int blockHeight = 0;
    int32_t blockRows = 0;
    int32_t blocksAcross = 0;
    std::atomic<int32_t> nextBlockRow{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::string failureMessage;  // the first failure's, under failureLock
    CPLErrorNum failureNumber = CPLE_None;
};

// Decodes whole rows of blocks until none are left or some worker failed.
bool DecodeBlockRows(Shared& shared, GDALRasterBandH band, kernels::RangeScan& scan) {
    DiskLayer& layer = shared.layer;
    const int typeBytes = GDALGetDataTypeSizeBytes(shared.type);
    const std::size_t blockCells =
        static_cast<std::size_t>(shared.blockWidth) * static_cast<std::size_t>(shared.blockHeight);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockCells * typeBytes]);
    if (!block) return false;
    for (;;) {
        if (shared.failed.load(std::memory_order_relaxed)) return true;
        const int32_t by = shared.nextBlockRow.fetch_add(1);
        if (by >= shared.blockRows) return true;
        const int32_t top = by * shared.blockHeight;
        const int32_t lines = std::min(shared.blockHeight, layer.height - top);
        for (int32_t bx = 0; bx < shared.blocksAcross; ++bx) {
            if (GDALReadBlock(band, bx, by, block.get()) != CE_None) return false;
            const int32_t left = bx * shared.blockWidth;
            const int32_t cells = std::min(shared.blockWidth, layer.width - left);
            for (int32_t k = 0; k < lines; ++k)
                GDALCopyWords(
                    block.get() + static_cast<std::size_t>(k) * shared.blockWidth * typeBytes,
                    shared.type, typeBytes, layer.rows[top + k] + left, GDT_Float32, 4, cells);
        }
        for (int32_t k = 0; k < lines; ++k)
            kernels::ScanValidRow(layer.rows[top + k], layer.width, layer.noData, scan);
    }
}

void NoteFailure(Shared& shared) {
    std::lock_guard<std::mutex> hold(shared.failureLock);
    if (shared.failed.exchange(true)) return;
    shared.failureNumber = CPLGetLastErrorNo();
    shared.failureMessage = CPLGetLastErrorMsg();
}

// A worker thread: its own dataset (decoding on its own thread only), its
// own quiet handler, its failure kept for the caller.
void RunWorker(Shared& shared, const std::string& path, kernels::RangeScan& scan) {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    const char* const geoTiffOnly[] = {"GTiff", nullptr};
    const char* const oneThread[] = {"NUM_THREADS=1", nullptr};
    GdalDataset dataset(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, geoTiffOnly,
                                   oneThread, nullptr));
    GDALRasterBandH band = dataset ? GDALGetRasterBand(dataset.get(), 1) : nullptr;
    if (!band || !DecodeBlockRows(shared, band, scan)) NoteFailure(shared);
    dataset.Close();
    CPLPopErrorHandler();
}

void Merge(kernels::RangeScan& into, const kernels::RangeScan& part) {
    if (!part.any) return;
    into.lo = part.lo < into.lo ? part.lo : into.lo;
    into.hi = part.hi > into.hi ? part.hi : into.hi;
    into.any = true;
    into.fractional = into.fractional || part.fractional;
}

}  // namespace

int32_t DecodingThreads() {
    const int cores = CPLGetNumCPUs();
    int32_t threads = cores > 0 ? cores : 1;
    if (const char* set = CPLGetConfigOption("GDAL_NUM_THREADS", nullptr)) {
        if (EQUAL(set, "ALL_CPUS"))
            threads = cores;
        else
            threads = std::atoi(set);
    }
    return std::clamp<int32_t>(threads, 1, 1024);
}

bool WorthDecodingByBlocks(GDALDatasetH dataset, GDALRasterBandH band, int32_t threads) {
    if (threads < 1 || GDALGetRasterCount(dataset) != 1) return false;
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    if (!driver || std::strcmp(GDALGetDriverShortName(driver), "GTiff") != 0) return false;
    if (!GDALGetMetadataItem(dataset, "COMPRESSION", "IMAGE_STRUCTURE")) return false;
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    return blockWidth > 0 && blockHeight > 0 && GDALGetRasterBandYSize(band) > blockHeight;
}

ReadStatus ReadBlocksInParallel(DiskLayer& layer, const char* path, GDALRasterBandH band,
                                int32_t threads, kernels::RangeScan* scan) {
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    Shared shared(layer);
    shared.type = GDALGetRasterDataType(band);
    shared.blockWidth = blockWidth;
    shared.blockHeight = blockHeight;
    shared.blockRows =
        static_cast<int32_t>((static_cast<int64_t>(layer.height) + blockHeight - 1) / blockHeight);
    shared.blocksAcross =
        static_cast<int32_t>((static_cast<int64_t>(layer.width) + blockWidth - 1) / blockWidth);
    const int32_t workers = std::min(threads, shared.blockRows) - 1;
    std::vector<kernels::RangeScan> scans(static_cast<std::size_t>(workers) + 1);
    std::vector<std::thread> pool;
    const std::string pathText = path;
    for (int32_t w = 0; w < workers; ++w) {
        try {
            pool.emplace_back(RunWorker, std::ref(shared), std::cref(pathText),
                              std::ref(scans[static_cast<std::size_t>(w) + 1]));
        } catch (const std::system_error&) {
            break;  // fewer threads: the others, this one included, do the rest
        }
    }
    // The calling thread decodes too, through the caller's dataset, so its
    // messages reach the host's handler as any reader's do.
    const bool mine = DecodeBlockRows(shared, band, scans[0]);
    if (!mine) shared.failed.store(true);
    for (std::thread& worker : pool)
        worker.join();
    if (!shared.failed.load()) {
        if (scan)
            for (const kernels::RangeScan& part : scans)
                Merge(*scan, part);
        return ReadStatus::kOk;
    }
    if (mine && !shared.failureMessage.empty())
        CPLError(CE_Failure, shared.failureNumber, "%s", shared.failureMessage.c_str());
    return ReadStatus::kCorrupt;
}

}  // namespace tessella
