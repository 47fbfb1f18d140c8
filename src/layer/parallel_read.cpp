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
#include <climits>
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
    // The failure of the lowest block row, under failureLock: rows are taken
    // in order and every row taken is finished, so it is the failure one
    // thread alone would meet first, whatever the number of threads.
    int32_t failedRow = INT32_MAX;
    std::string failureMessage;
    CPLErrorNum failureNumber = CPLE_None;
};

// The first GDAL error on a thread, kept instead of printed.
struct FirstError {
    std::string message;
    CPLErrorNum number = CPLE_None;
};

void KeepFirstError(CPLErr level, CPLErrorNum number, const char* message) {
    auto* first = static_cast<FirstError*>(CPLGetErrorHandlerUserData());
    if (level < CE_Failure || !first || !first->message.empty() || !message) return;
    try {
        first->message = message;
        first->number = number;
    } catch (...) {
        first->number = CPLE_OutOfMemory;
    }
}

void NoteFailure(Shared& shared, int32_t row, const FirstError& error) noexcept {
    std::lock_guard<std::mutex> hold(shared.failureLock);
    shared.failed.store(true);
    if (row >= shared.failedRow) return;
    shared.failedRow = row;
    shared.failureNumber = error.number;
    try {
        shared.failureMessage = error.message;
    } catch (...) {
        shared.failureMessage.clear();  // the caller still sees the failure
    }
}

// Decodes whole rows of blocks until none are left or some thread failed;
// a failure is kept with its block row. Nothing leaves it: a failed
// allocation fails the row it happened in.
void DecodeBlockRows(Shared& shared, GDALRasterBandH band, kernels::RangeScan& scan,
                     uint8_t* block) noexcept {
    DiskLayer& layer = shared.layer;
    const int typeBytes = GDALGetDataTypeSizeBytes(shared.type);
    FirstError error;
    CPLPushErrorHandlerEx(KeepFirstError, &error);
    for (;;) {
        if (shared.failed.load(std::memory_order_relaxed)) break;
        const int32_t by = shared.nextBlockRow.fetch_add(1);
        if (by >= shared.blockRows) break;
        const int32_t top = by * shared.blockHeight;
        const int32_t lines = std::min(shared.blockHeight, layer.height - top);
        bool read = true;
        try {
            for (int32_t bx = 0; bx < shared.blocksAcross && read; ++bx) {
                read = GDALReadBlock(band, bx, by, block) == CE_None;
                const int32_t left = bx * shared.blockWidth;
                const int32_t cells = std::min(shared.blockWidth, layer.width - left);
                for (int32_t k = 0; k < lines && read; ++k)
                    GDALCopyWords(
                        block + static_cast<std::size_t>(k) * shared.blockWidth * typeBytes,
                        shared.type, typeBytes, layer.rows[top + k] + left, GDT_Float32, 4, cells);
            }
        } catch (...) {
            read = false;
            error.number = CPLE_OutOfMemory;
        }
        if (!read) {
            NoteFailure(shared, by, error);
            break;
        }
        for (int32_t k = 0; k < lines; ++k)
            kernels::ScanValidRow(layer.rows[top + k], layer.width, layer.noData, scan);
    }
    CPLPopErrorHandler();
}

std::unique_ptr<uint8_t[]> BlockBuffer(const Shared& shared) {
    const std::size_t blockCells =
        static_cast<std::size_t>(shared.blockWidth) * static_cast<std::size_t>(shared.blockHeight);
    return std::unique_ptr<uint8_t[]>(
        new (std::nothrow) uint8_t[blockCells * GDALGetDataTypeSizeBytes(shared.type)]);
}

// A worker thread: its own dataset (decoding on its own thread only) and its
// own block buffer. A worker that cannot have them takes no row: the others,
// the calling thread among them, do its share.
void RunWorker(Shared& shared, const std::string& path, kernels::RangeScan& scan) noexcept {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    try {
        const char* const geoTiffOnly[] = {"GTiff", nullptr};
        const char* const oneThread[] = {"NUM_THREADS=1", nullptr};
        GdalDataset dataset(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, geoTiffOnly,
                                       oneThread, nullptr));
        GDALRasterBandH band = dataset ? GDALGetRasterBand(dataset.get(), 1) : nullptr;
        std::unique_ptr<uint8_t[]> block = band ? BlockBuffer(shared) : nullptr;
        if (block) DecodeBlockRows(shared, band, scan, block.get());
    } catch (...) {
        // The dataset could not be had: one thread fewer.
    }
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
        } catch (...) {
            break;  // fewer threads: the others, this one included, do the rest
        }
    }
    // The calling thread decodes too, through the caller's dataset; the
    // failure of the lowest row reaches the host's handler afterwards, as any
    // reader's message does.
    if (std::unique_ptr<uint8_t[]> block = BlockBuffer(shared))
        DecodeBlockRows(shared, band, scans[0], block.get());
    else
        NoteFailure(shared, -1, FirstError{"", CPLE_OutOfMemory});
    for (std::thread& worker : pool)
        worker.join();
    if (!shared.failed.load()) {
        if (scan)
            for (const kernels::RangeScan& part : scans)
                Merge(*scan, part);
        return ReadStatus::kOk;
    }
    if (shared.failureNumber == CPLE_OutOfMemory && shared.failureMessage.empty())
        CPLError(CE_Failure, CPLE_OutOfMemory, "out of memory while decoding blocks");
    else if (!shared.failureMessage.empty())
        CPLError(CE_Failure, shared.failureNumber, "%s", shared.failureMessage.c_str());
    return ReadStatus::kCorrupt;
}

}  // namespace tessella
