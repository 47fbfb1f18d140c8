/*
 * Defines GDAL functions under their own names, so calls from the test program land here first.
 * Each wrapper asks FailsNow whether to fail and otherwise forwards to the real function found
 * through dlsym. A GdalFault arms the single plan they all share, and its destruction disarms it.
 */
#include "support/gdal_faults.h"

#include <cpl_error.h>
#include <dlfcn.h>
#include <gdal.h>

namespace tessella::test {

namespace {

// remaining counts down the matching calls still to come, the failing one included; fired keeps a
// plan from failing twice.
struct Plan {
    bool armed = false;
    GdalCall call = GdalCall::kCreate;
    int remaining = 0;
    bool fired = false;
};

Plan gPlan;

// True when this call is the one that must fail.
bool FailsNow(GdalCall call) {
    // Calls of another kind leave the countdown alone.
    if (!gPlan.armed || gPlan.call != call || gPlan.fired) return false;
    // With nth = 2 the first matching call lowers remaining to 1 and passes; the second lowers it
    // to 0 and fails.
    if (--gPlan.remaining > 0) return false;
    gPlan.fired = true;
    CPLError(CE_Failure, CPLE_AppDefined, "injected failure");
    return true;
}

template <typename Function>
Function Real(const char* name) {
    // RTLD_NEXT searches the libraries after this program. An ordinary lookup could find the
    // wrapper itself and recurse without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Replaces the whole plan, so only one fault can be armed at a time.
GdalFault::GdalFault(GdalCall call, int nth) {
    gPlan = Plan{true, call, nth, false};
}

GdalFault::~GdalFault() {
    gPlan = Plan{};
}

// Ask while the fault is alive, since its destructor clears the shared plan.
bool GdalFault::Fired() const {
    return gPlan.fired;
}

}  // namespace tessella::test

using tessella::test::FailsNow;
using tessella::test::GdalCall;
using tessella::test::Real;

extern "C" {

GDALDatasetH GDALCreate(GDALDriverH driver, const char* path, int width, int height, int bands,
                        GDALDataType type, CSLConstList options) {
    // The lookup runs once, on the first call, and is kept for later ones.
    static auto real =
        Real<GDALDatasetH (*)(GDALDriverH, const char*, int, int, int, GDALDataType, CSLConstList)>(
            "GDALCreate");
    if (FailsNow(GdalCall::kCreate)) return nullptr;
    return real(driver, path, width, height, bands, type, options);
}

CPLErr GDALSetGeoTransform(GDALDatasetH dataset, double* transform) {
    static auto real = Real<CPLErr (*)(GDALDatasetH, double*)>("GDALSetGeoTransform");
    if (FailsNow(GdalCall::kGeoTransform)) return CE_Failure;
    return real(dataset, transform);
}

CPLErr GDALSetProjection(GDALDatasetH dataset, const char* wkt) {
    static auto real = Real<CPLErr (*)(GDALDatasetH, const char*)>("GDALSetProjection");
    if (FailsNow(GdalCall::kProjection)) return CE_Failure;
    return real(dataset, wkt);
}

GDALRasterBandH GDALGetRasterBand(GDALDatasetH dataset, int band) {
    static auto real = Real<GDALRasterBandH (*)(GDALDatasetH, int)>("GDALGetRasterBand");
    if (FailsNow(GdalCall::kBand)) return nullptr;
    return real(dataset, band);
}

CPLErr GDALSetRasterNoDataValue(GDALRasterBandH band, double value) {
    static auto real = Real<CPLErr (*)(GDALRasterBandH, double)>("GDALSetRasterNoDataValue");
    if (FailsNow(GdalCall::kNoData)) return CE_Failure;
    return real(band, value);
}

CPLErr GDALRasterIO(GDALRasterBandH band, GDALRWFlag flag, int xOff, int yOff, int xSize, int ySize,
                    void* buffer, int bufferX, int bufferY, GDALDataType type, int pixelSpace,
                    int lineSpace) {
    static auto real = Real<CPLErr (*)(GDALRasterBandH, GDALRWFlag, int, int, int, int, void*, int,
                                       int, GDALDataType, int, int)>("GDALRasterIO");
    // The flag is tested first, so reads neither fail nor use up the countdown.
    if (flag == GF_Write && FailsNow(GdalCall::kRasterIO)) return CE_Failure;
    return real(band, flag, xOff, yOff, xSize, ySize, buffer, bufferX, bufferY, type, pixelSpace,
                lineSpace);
}

void GDALClose(GDALDatasetH dataset) {
    static auto real = Real<void (*)(GDALDatasetH)>("GDALClose");
    // GDALClose returns nothing, so its failure shows only in the error state. The real close
    // comes first: the dataset is released either way, and the injected error is raised after
    // anything GDAL reports itself.
    real(dataset);
    FailsNow(GdalCall::kClose);
}

}  // extern "C"
