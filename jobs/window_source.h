// Opening one window of a raster as an engine layer of its own, what a
// worker process sets up before its first window, and the blocks the
// windows follow.
#pragma once

#include <memory>
#include <string>

#include "jobs/window_plan.h"
#include "tessella.h"

namespace tessella::jobs {

struct LayerCloser {
    void operator()(LayerHandle* handle) const { LayerDispose(handle); }
};
using LayerPointer = std::unique_ptr<LayerHandle, LayerCloser>;

// A new layer of the window of band of enginePath (what the engine would
// open for the whole raster), or null with the engine's reason, without the
// path the caller names already. A value layer is opened unbinned: the job
// bins it over the whole range.
LayerHandle* OpenWindowLayer(const std::string& enginePath, int band, const Window& window,
                             bool classified, std::string& reason);

// Bounds GDAL's block cache in a worker (256 MiB) unless GDAL_CACHEMAX says
// otherwise.
void BoundWorkerCache();

// The block size of the band of enginePath, which the windows follow; false
// when GDAL cannot read that band. A VRT mosaic's are those of its file
// under the upper-left cell when they are taller.
bool PlanningBlockSize(const std::string& enginePath, int band, int& width, int& height);

}  // namespace tessella::jobs
