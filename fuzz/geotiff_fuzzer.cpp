// Fuzz harness for the GDAL readers: any bytes, held in GDAL's in-memory file
// system as a ".tif", opened as a data layer and as a classified layer through
// the exports, whole and as a window the input's last bytes choose, every
// cell and bin read, and released again.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <cstddef>
#include <cstdint>

#include "tessella.h"

namespace {

constexpr const char* kPath = "/vsimem/geotiff_fuzzer/input.tif";

// Inputs that claim grids far beyond what a fuzzing process may hold only
// measure the machine's memory; the engine's refusal of such sizes has tests
// of its own. So does a block GDAL would have to decode whole.
constexpr int64_t kMaxCells = int64_t{1} << 22;
constexpr int64_t kMaxBlockBytes = int64_t{64} << 20;

bool Plausible() {
    GDALDatasetH dataset = GDALOpen(kPath, GA_ReadOnly);
    if (!dataset) return true;  // the engine's own failure path is worth running
    bool plausible = true;
    const int64_t width = GDALGetRasterXSize(dataset);
    const int64_t height = GDALGetRasterYSize(dataset);
    if (width * height > kMaxCells) plausible = false;
    if (plausible && GDALGetRasterCount(dataset) >= 1) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        int blockWidth = 0, blockHeight = 0;
        GDALGetBlockSize(band, &blockWidth, &blockHeight);
        const int64_t bytes = int64_t{blockWidth} * blockHeight *
                              GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band)) *
                              GDALGetRasterCount(dataset);
        if (bytes > kMaxBlockBytes || GDALGetRasterCount(dataset) > 64) plausible = false;
        const int64_t bandWidth = GDALGetRasterBandXSize(band);
        const int64_t bandHeight = GDALGetRasterBandYSize(band);
        if (bandWidth * bandHeight > kMaxCells) plausible = false;
    }
    GDALClose(dataset);
    return plausible;
}

void ReadAndDispose(LayerHandle* handle) {
    if (!handle) {
        // A failure always says why.
        if (!*GetLastFailure()) __builtin_trap();
        return;
    }
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    // Every row of both grids, so a row shorter than its width shows up.
    void* row = width > 0 ? CPLMalloc(sizeof(float) * static_cast<std::size_t>(width)) : nullptr;
    for (int32_t r = 0; row && r < height; ++r) {
        LayerGetFloatRow(handle, r, static_cast<float*>(row));
        LayerGetByteRow(handle, r, static_cast<uint8_t*>(row));
    }
    CPLFree(row);
    LayerDispose(handle);
}

// A window from the input's last bytes (the first ones are the TIFF header):
// inside small rasters as a rule, beyond or empty now and then.
struct Window {
    int32_t column, row, width, height;
};

Window WindowOf(const uint8_t* data, std::size_t size) {
    auto at = [&](std::size_t k) {
        return size > k ? static_cast<int32_t>(data[size - 1 - k]) : 0;
    };
    return {at(0) % 8, at(1) % 8, at(2) % 40, at(3) % 40};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CPLSetErrorHandler(CPLQuietErrorHandler);
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    VSILFILE* file = VSIFileFromMemBuffer(kPath, const_cast<GByte*>(data), size, FALSE);
    if (!file) return 0;
    VSIFCloseL(file);
    if (Plausible()) {
        ReadAndDispose(OpenDataLayer(kPath));
        ReadAndDispose(OpenClassifiedLayer(kPath));
        const Window w = WindowOf(data, size);
        ReadAndDispose(OpenDataLayerWindow(kPath, w.column, w.row, w.width, w.height));
        ReadAndDispose(OpenDataLayerWindowUnbinned(kPath, w.column, w.row, w.width, w.height));
        ReadAndDispose(OpenClassifiedLayerWindow(kPath, w.column, w.row, w.width, w.height));
    }
    VSIUnlink(kPath);
    return 0;
}
