// Opening one window of a raster as an engine layer of its own, and what a
// worker process sets up before its first window.
#pragma once

#include <string>

#include "stats/window_plan.h"
#include "tessella.h"

namespace tessella::cli {

// A new layer of the window of band of enginePath (what the engine would
// open for the whole raster), or null with the engine's reason, without the
// path the caller names already. A value layer is opened unbinned: the job
// bins it over the whole range.
LayerHandle* OpenWindowLayer(const std::string& enginePath, int band, const Window& window,
                             bool classified, std::string& reason);

// Bounds GDAL's block cache in a worker (256 MiB) unless GDAL_CACHEMAX says
// otherwise.
void BoundWorkerCache();

}  // namespace tessella::cli
