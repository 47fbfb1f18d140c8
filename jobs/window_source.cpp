#include "jobs/window_source.h"

#include <cpl_conv.h>
#include <cpl_minixml.h>
#include <gdal.h>

#include "maps/gdal_scope.h"

namespace tessella::jobs {

using maps::DatasetPtr;
using maps::QuietGdal;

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
        for (const std::string& name : {"'" + enginePath + "': ", "'" + enginePath + "'"}) {
            const std::size_t at = reason.find(name);
            if (at != std::string::npos) reason.erase(at, name.size());
        }
    }
    return handle;
}

namespace {

// A VRT's own blocks say nothing of how its files are laid out: the file
// under its upper-left cell does. Windows as tall as that file's blocks
// decode each block once; windows of the VRT's 128 lines would decode a
// 512-line tile four times, once in each window that crosses it (every
// window opening is a dataset of its own, with a cache of its own).
void FollowSourceBlocks(GDALDatasetH dataset, GDALRasterBandH band, int& width, int& height) {
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    if (!driver || std::string(GDALGetDriverShortName(driver)) != "VRT") return;
    const char* where = GDALGetMetadataItem(band, "Pixel_0_0", "LocationInfo");
    CPLXMLNode* tree = where ? CPLParseXMLString(where) : nullptr;
    const char* file = tree ? CPLGetXMLValue(tree, "=LocationInfo.File", nullptr) : nullptr;
    DatasetPtr source(
        file ? GDALOpenEx(file, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)
             : nullptr);
    if (tree) CPLDestroyXMLNode(tree);
    if (!source || GDALGetRasterCount(source.get()) < 1) return;
    int sourceWidth = 0, sourceHeight = 0;
    GDALGetBlockSize(GDALGetRasterBand(source.get(), 1), &sourceWidth, &sourceHeight);
    if (sourceHeight > height && sourceWidth > 0) {
        width = sourceWidth;
        height = sourceHeight;
    }
}

}  // namespace

bool PlanningBlockSize(const std::string& enginePath, int bandNumber, int& width, int& height) {
    QuietGdal quiet;
    DatasetPtr dataset(GDALOpenEx(enginePath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                  nullptr, nullptr));
    if (!dataset || bandNumber < 1 || GDALGetRasterCount(dataset.get()) < bandNumber) return false;
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), bandNumber);
    GDALGetBlockSize(band, &width, &height);
    FollowSourceBlocks(dataset.get(), band, width, height);
    return true;
}

}  // namespace tessella::jobs
