// Decoding a compressed GeoTIFF on several threads while the caller waits:
// workers, each with a dataset handle of its own, take whole rows of blocks
// in turn and decode them straight into the layer's rows.
#pragma once

#include <gdal.h>

#include <cstdint>

#include "layer/cell_kernels.h"
#include "layer/disk_layer.h"
#include "layer/read_status.h"

namespace tessella {

// Threads the read may use: GDAL_NUM_THREADS as the host set it (a number or
// ALL_CPUS), else one per core; at least 1.
int32_t DecodingThreads();

// Whether band 1 of dataset is worth decoding block by block straight into
// the rows: a compressed single-band GeoTIFF with more than one row of
// blocks. On one thread this measured as fast as line reads through GDAL's
// block cache (0.8 to 0.9 of a bare line read's time either way) and keeps
// no cached row of blocks.
bool WorthDecodingByBlocks(GDALDatasetH dataset, GDALRasterBandH band, int32_t threads);

// Reads band 1 of the file (band, on the caller's dataset) into layer.rows (already allocated,
// width x height) as float32, on up to threads threads, the calling one included, and folds every
// row into scan when it is given. Every worker has finished before this returns. Workers report
// nothing themselves (their GDAL messages are kept from the console); the first failure's message
// is raised again on the calling thread, where the host's handler sees it, and the result is
// kCorrupt.
ReadStatus ReadBlocksInParallel(DiskLayer& layer, const char* path, GDALRasterBandH band,
                                int32_t threads, kernels::RangeScan* scan);

}  // namespace tessella
