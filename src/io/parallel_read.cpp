// Each worker owns its dataset handle, its block buffer and its share of the
// scan; the only things shared are the row table (each row written by one
// worker), the next block row to take and the failure flag. GDAL's block
// cache is not used: blocks are decoded straight into the worker's buffer,
// so no block outlives its copy into the rows.
//
// A new thread must never meet an allocation that ends the process when it
// fails (the C library's thread-local data, GDAL's error context, GDAL's
// aborting allocations while opening). So the calling thread opens each
// worker's dataset and allocates its buffer, and holds a reserve of address
// space for it; the worker gives the reserve back and makes its thread-local
// data while the calling thread waits, and only then does the next thread
// start. What cannot be had means one thread fewer.
#include "io/parallel_read.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_multiproc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "io/gdal_dataset.h"
#include "platform/address_space.h"
#include "platform/failure_note.h"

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
    std::atomic<int32_t> workersReady{0};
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
// a failure is kept with its block row, its message from `error`, where the
// thread's error handler keeps it. Nothing leaves it: a failed allocation
// fails the row it happened in.
void DecodeBlockRows(Shared& shared, GDALRasterBandH band, kernels::RangeScan& scan, uint8_t* block,
                     FirstError& error) noexcept {
    DiskLayer& layer = shared.layer;
    const int typeBytes = GDALGetDataTypeSizeBytes(shared.type);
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
}

std::unique_ptr<uint8_t[]> BlockBuffer(const Shared& shared) {
    const std::size_t blockCells =
        static_cast<std::size_t>(shared.blockWidth) * static_cast<std::size_t>(shared.blockHeight);
    return std::unique_ptr<uint8_t[]>(
        new (std::nothrow) uint8_t[blockCells * GDALGetDataTypeSizeBytes(shared.type)]);
}

// Everything a worker needs, made on the calling thread before it starts.
struct WorkerKit {
    GdalDataset dataset;
    GDALRasterBandH band = nullptr;
    std::unique_ptr<uint8_t[]> block;
    AddressSpaceReserve reserve;  // given back by the worker for its first allocations
    kernels::RangeScan scan;
};

// A worker's kit: its own dataset (so it decodes on its own thread only),
// its block buffer and its reserve; null when any of them cannot be had.
// GDAL's messages about it are not the opening's: they are dropped.
std::unique_ptr<WorkerKit> PrepareWorker(const Shared& shared, const char* path,
                                         int bandNumber) noexcept {
    if (!RoomForGdalOpening()) return nullptr;
    std::unique_ptr<WorkerKit> kit(new (std::nothrow) WorkerKit);
    if (!kit) return nullptr;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    try {
        const char* const geoTiffOnly[] = {"GTiff", nullptr};
        const char* const oneThread[] = {"NUM_THREADS=1", nullptr};
        kit->dataset.Reset(
            GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, geoTiffOnly, oneThread, nullptr));
    } catch (...) {
        kit->dataset.Reset(nullptr);
    }
    CPLPopErrorHandler();
    kit->band = kit->dataset ? GDALGetRasterBand(kit->dataset.get(), bandNumber) : nullptr;
    if (!kit->band) return nullptr;
    kit->block = BlockBuffer(shared);
    kit->reserve = AddressSpaceReserve(kThreadLocalsRoom);
    if (!kit->block || !kit->reserve) return nullptr;
    return kit;
}

// Reads the first block once, its result unused, so that what GDAL and the
// decoder allocate at a thread's first read is made while the reserve's room
// is there.
void FirstReadOnThread(GDALRasterBandH band, uint8_t* block) noexcept {
    FirstError ignored;
    CPLPushErrorHandlerEx(KeepFirstError, &ignored);
    try {
        [[maybe_unused]] const CPLErr read = GDALReadBlock(band, 0, 0, block);
    } catch (...) {
    }
    CPLPopErrorHandler();
}

// A worker thread. Its reserve goes back first and its first allocations are
// made while the calling thread waits for it; then it decodes its share.
void RunWorker(Shared& shared, WorkerKit& kit) noexcept {
    kit.reserve.Release();
    MakeThreadLocals();
    FirstReadOnThread(kit.band, kit.block.get());
    FirstError error;
    CPLPushErrorHandlerEx(KeepFirstError, &error);
    shared.workersReady.fetch_add(1);
    shared.workersReady.notify_all();
    DecodeBlockRows(shared, kit.band, kit.scan, kit.block.get(), error);
    CPLPopErrorHandler();
}

// Starts a worker for each kit that can be had, one at a time, each started
// only once the one before has made its first allocations.
void StartWorkers(Shared& shared, const char* path, int bandNumber, int32_t wanted,
                  std::vector<std::unique_ptr<WorkerKit>>& kits, std::vector<std::thread>& pool) {
    try {
        kits.reserve(static_cast<std::size_t>(wanted));
        pool.reserve(static_cast<std::size_t>(wanted));
    } catch (...) {
        return;
    }
    for (int32_t w = 0; w < wanted; ++w) {
        std::unique_ptr<WorkerKit> kit = PrepareWorker(shared, path, bandNumber);
        if (!kit) return;
        WorkerKit& held = *kit;
        kits.push_back(std::move(kit));
        try {
            pool.emplace_back(RunWorker, std::ref(shared), std::ref(held));
        } catch (...) {
            kits.pop_back();  // fewer threads: the others, this one included, do the rest
            return;
        }
        for (int32_t ready = shared.workersReady.load(); ready < w + 1;
             ready = shared.workersReady.load())
            shared.workersReady.wait(ready);
    }
}

void Merge(kernels::RangeScan& into, const kernels::RangeScan& part) {
    if (!part.any) return;
    into.lo = part.lo < into.lo ? part.lo : into.lo;
    into.hi = part.hi > into.hi ? part.hi : into.hi;
    into.any = true;
    into.fractional = into.fractional || part.fractional;
}

}  // namespace

void MakeThreadLocals() noexcept {
    // Each touches what the library allocates at the thread's first use. The
    // C++ runtime's query is declared pure: its result is kept, or the call
    // would be left out.
    [[maybe_unused]] volatile int uncaught = std::uncaught_exceptions();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    (void)CPLGetLastErrorNo();
    CPLPopErrorHandler();
    (void)ActiveFailureNote();
}

bool RoomForGdalOpening() noexcept {
    return AddressSpaceHasRoom(kGdalOpeningRoom);
}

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
    const int32_t wanted = std::min(threads, shared.blockRows) - 1;
    std::vector<std::unique_ptr<WorkerKit>> kits;
    std::vector<std::thread> pool;
    StartWorkers(shared, path, GDALGetBandNumber(band), wanted, kits, pool);
    // The calling thread decodes too, through the caller's dataset; the
    // failure of the lowest row reaches the host's handler afterwards, as any
    // reader's message does.
    kernels::RangeScan own;
    if (std::unique_ptr<uint8_t[]> block = BlockBuffer(shared)) {
        FirstError error;
        CPLPushErrorHandlerEx(KeepFirstError, &error);
        DecodeBlockRows(shared, band, own, block.get(), error);
        CPLPopErrorHandler();
    } else {
        NoteFailure(shared, -1, FirstError{"", CPLE_OutOfMemory});
    }
    for (std::thread& worker : pool)
        worker.join();
    if (!shared.failed.load()) {
        if (scan) {
            Merge(*scan, own);
            for (const std::unique_ptr<WorkerKit>& kit : kits)
                Merge(*scan, kit->scan);
        }
        return ReadStatus::kOk;
    }
    if (shared.failureNumber == CPLE_OutOfMemory && shared.failureMessage.empty())
        CPLError(CE_Failure, CPLE_OutOfMemory, "out of memory while decoding blocks");
    else if (!shared.failureMessage.empty())
        CPLError(CE_Failure, shared.failureNumber, "%s", shared.failureMessage.c_str());
    return ReadStatus::kCorrupt;
}

}  // namespace tessella
