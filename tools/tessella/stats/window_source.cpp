#include "stats/window_source.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal_utils.h>
#include <unistd.h>

#include <filesystem>

namespace tessella::cli {

namespace {

// A real file is named absolutely, so the VRT in /vsimem/ finds it.
std::string AbsoluteName(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return path;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

std::string WindowVrtPath() {
    static int counter = 0;
    return "/vsimem/tessella_window_" + std::to_string(getpid()) + "_" + std::to_string(counter++) +
           ".vrt";
}

}  // namespace

void BoundWorkerCache() {
    if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr)) GDALSetCacheMax64(GIntBig{256} << 20);
}

WindowSource::WindowSource(std::string enginePath) : enginePath_(AbsoluteName(enginePath)) {}

bool WindowSource::WriteWindowVrt(const Window& w, const std::string& vrtPath,
                                  std::string& reason) {
    QuietGdal quiet;
    if (!dataset_)
        dataset_.reset(GDALOpenEx(enginePath_.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                  nullptr, nullptr));
    if (!dataset_) {
        reason = "cannot open " + enginePath_ + QuietGdal::Last();
        return false;
    }
    const std::string column = std::to_string(w.column), row = std::to_string(w.row),
                      width = std::to_string(w.width), height = std::to_string(w.height);
    const char* arguments[] = {"-of",       "VRT",         "-srcwin",      column.c_str(),
                               row.c_str(), width.c_str(), height.c_str(), nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    GDALDatasetH vrt =
        options ? GDALTranslate(vrtPath.c_str(), dataset_.get(), options, nullptr) : nullptr;
    GDALTranslateOptionsFree(options);
    if (!vrt) {
        reason = "cannot make a VRT of the window" + QuietGdal::Last();
        return false;
    }
    GDALClose(vrt);  // writes the VRT
    return true;
}

LayerHandle* WindowSource::Open(const Window& window, bool classified, std::string& reason) {
    const std::string vrtPath = WindowVrtPath();
    if (!WriteWindowVrt(window, vrtPath, reason)) {
        VSIUnlink(vrtPath.c_str());
        return nullptr;
    }
    LayerHandle* handle =
        classified ? OpenClassifiedLayer(vrtPath.c_str()) : OpenDataLayer(vrtPath.c_str());
    if (!handle) {
        const char* why = GetLastFailure();
        reason = why && *why ? why : "the engine cannot open it";
        // The engine names the VRT it was given; the window is named already.
        for (const std::string& name : {"'" + vrtPath + "': ", vrtPath}) {
            const std::size_t at = reason.find(name);
            if (at != std::string::npos) reason.erase(at, name.size());
        }
    }
    VSIUnlink(vrtPath.c_str());
    return handle;
}

}  // namespace tessella::cli
