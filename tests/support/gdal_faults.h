// Failures of GDAL calls made on purpose: the test program defines the GDAL
// calls that the engine's saves examine, and each passes through to GDAL's
// own unless a test has armed it to fail. The engine's code is linked into
// the test program, so it calls these definitions; nothing in the engine
// knows about them.
#pragma once

namespace tessella::test {

enum class GdalCall {
    kCreate,        // GDALCreate gives no dataset
    kGeoTransform,  // GDALSetGeoTransform fails
    kProjection,    // GDALSetProjection fails
    kBand,          // GDALGetRasterBand gives no band
    kNoData,        // GDALSetRasterNoDataValue fails
    kRasterIO,      // GDALRasterIO fails
    kClose,         // GDALClose reports a failure through GDAL's error state
};

// While alive, the nth call (1 = the next one) of the given kind fails, each
// with a GDAL error message as GDAL itself would give.
class GdalFault {
  public:
    GdalFault(GdalCall call, int nth);
    ~GdalFault();
    GdalFault(const GdalFault&) = delete;
    GdalFault& operator=(const GdalFault&) = delete;
    // Whether the armed call was reached.
    bool Fired() const;
};

}  // namespace tessella::test
