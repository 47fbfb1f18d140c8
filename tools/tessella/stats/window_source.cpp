/*
 * Opens a raster window as an engine layer of its own and limits GDAL's block cache for the
 * process, leaving a limit that is already configured alone.
 */
#include "stats/window_source.h"

#include <cpl_conv.h>
#include <gdal.h>

namespace tessella::cli {

void BoundWorkerCache() {
    if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr)) GDALSetCacheMax64(GIntBig{256} << 20);
}

LayerHandle* OpenWindowLayer(const std::string& enginePath, int band, const Window& w,
                             bool classified, std::string& reason) {
    const char* path = enginePath.c_str();
    LayerHandle* handle =
        classified
            ? OpenClassifiedLayerBandWindow(path, band, w.column, w.row, w.width, w.height)
            : OpenDataLayerBandWindowUnbinned(path, band, w.column, w.row, w.width, w.height);
    if (!handle) {
        const char* why = GetLastFailure();
        reason = why && *why ? why : "the engine cannot open it";
        // The longer form comes first: erasing the quoted path alone would leave its colon and
        // space at the front of the reason.
        for (const std::string& name : {"'" + enginePath + "': ", "'" + enginePath + "'"}) {
            const std::size_t at = reason.find(name);
            if (at != std::string::npos) reason.erase(at, name.size());
        }
    }
    return handle;
}

}  // namespace tessella::cli
