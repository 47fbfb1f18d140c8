// Opening one window of a raster as an engine layer: a VRT of just that
// window (gdal_translate -srcwin, every band kept, so masks and alpha come
// along) in /vsimem/, opened with OpenDataLayer or OpenClassifiedLayer. The
// source dataset stays open for the worker's next windows.
#pragma once

#include <string>

#include "maps/gdal_scope.h"
#include "stats/window_plan.h"
#include "tessella.h"

namespace tessella::cli {

using maps::DatasetPtr;
using maps::QuietGdal;

class WindowSource {
  public:
    // enginePath: what the engine would open for the whole raster.
    explicit WindowSource(std::string enginePath);
    // A new layer of the window, or null with the reason.
    LayerHandle* Open(const Window& window, bool classified, std::string& reason);

  private:
    bool WriteWindowVrt(const Window& window, const std::string& vrtPath, std::string& reason);
    std::string enginePath_;
    DatasetPtr dataset_;
};

// Bounds GDAL's block cache in a worker (256 MiB) unless GDAL_CACHEMAX says
// otherwise.
void BoundWorkerCache();

}  // namespace tessella::cli
