// Decoding a compressed GeoTIFF on several threads while the caller waits:
// workers, each with a dataset handle of its own, take whole rows of blocks
// in turn and decode them straight into the layer's rows.
#pragma once

#include <gdal.h>

#include <cstddef>
#include <cstdint>

#include "io/read_status.h"
#include "layer/cell_kernels.h"
#include "layer/disk_layer.h"

namespace tessella {

// Address space a thread's thread-local data needs at its first use (the C++
// runtime's, GDAL's error context, the first block decoded), held for each
// worker until it starts and probed before a host thread's first call.
constexpr std::size_t kThreadLocalsRoom = std::size_t{1} << 20;

// Address space left free before GDAL opens a dataset: its registration and
// opening abort the process when some of their allocations fail, instead of
// failing the call. The grid is allocated apart, and checked apart.
constexpr std::size_t kGdalOpeningRoom = std::size_t{2} << 20;

// Makes, on the calling thread, the thread-local data that is allocated at a
// thread's first use and whose allocation ends the process when it fails: the
// C++ runtime's exception record and GDAL's error context.
void MakeThreadLocals() noexcept;

// Whether GDAL may open a dataset now (kGdalOpeningRoom is free).
bool RoomForGdalOpening() noexcept;

// Threads the read may use: GDAL_NUM_THREADS as the host set it (a number or
// ALL_CPUS), else one per core; at least 1.
int32_t DecodingThreads();

// Whether band of dataset is worth decoding block by block straight into
// the rows: a compressed single-band GeoTIFF with more than one row of
// blocks. On one thread this measured as fast as line reads through GDAL's
// block cache (0.8 to 0.9 of a bare line read's time either way) and keeps
// no cached row of blocks.
bool WorthDecodingByBlocks(GDALDatasetH dataset, GDALRasterBandH band, int32_t threads);

// Reads a band of the file (band, on the caller's dataset; the workers take the same band number)
// into layer.rows (already allocated, width x height) as float32, on up to threads threads, the
// calling one included, and folds every row into scan when it is given. Every worker has finished
// before this returns. Workers report nothing themselves (their GDAL messages are kept from the
// console); the first failure's message is raised again on the calling thread, where the host's
// handler sees it, and the result is kCorrupt.
ReadStatus ReadBlocksInParallel(DiskLayer& layer, const char* path, GDALRasterBandH band,
                                int32_t threads, kernels::RangeScan* scan);

}  // namespace tessella
