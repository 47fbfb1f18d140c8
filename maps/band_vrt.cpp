/*
 * Turns one band of a raster into a raster of its own by letting GDAL's translate utility describe
 * it in a small VRT under /vsimem/. NewVrtPath supplies the target name, SourceName the name the
 * VRT will refer to, and WriteBandVrt joins the two. The VRT points at the source rather than
 * holding its cells, so the source has to stay readable while the VRT is in use.
 */
#include "maps/band_vrt.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace tessella::maps {

namespace {

// Nodata masks are left out because translation carries the nodata value along with the band.
bool CarriesFileMask(GDALRasterBandH band) {
    if (!band) return false;
    const int flags = GDALGetMaskFlags(band);
    return !(flags & (GMF_ALL_VALID | GMF_NODATA)) && (flags & (GMF_PER_DATASET | GMF_ALPHA));
}

}  // namespace

std::string NewVrtPath(int band) {
    static std::atomic<int> counter{0};
    return "/vsimem/tessella_band" + std::to_string(band) + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + ".vrt";
}

std::string SourceName(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return path;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

bool WriteBandVrt(const std::string& source, int band, const std::string& vrtPath,
                  std::string& error) {
    // The quiet handler prints nothing but GDAL still records the last error. The reset keeps an
    // older message out of this call's report.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    GDALDatasetH input =
        GDALOpenEx(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    bool ok = false;
    if (input) {
        const std::string bandText = std::to_string(band);
        // The band's own mask (per dataset, or an alpha band the selection
        // leaves out) goes with it, so its invalid cells stay missing.
        const std::string maskText = "mask," + bandText;
        const bool masked = CarriesFileMask(GDALGetRasterBand(input, band));
        // GDAL stops at the first null, so an unmasked band ends the list where "-mask" would
        // stand and maskText is not read.
        const char* arguments[] = {
            "-of",  "VRT", "-b", bandText.c_str(), masked ? "-mask" : nullptr, maskText.c_str(),
            nullptr};
        GDALTranslateOptions* options =
            GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
        GDALDatasetH vrt =
            options ? GDALTranslate(vrtPath.c_str(), input, options, nullptr) : nullptr;
        GDALTranslateOptionsFree(options);
        if (vrt) {
            GDALClose(vrt);  // writes the VRT
            VSIStatBufL stat;
            // The file is looked up after closing, since a translated dataset alone does not prove
            // that the VRT was written.
            ok = VSIStatL(vrtPath.c_str(), &stat) == 0;
        }
        GDALClose(input);
    }
    if (!ok) {
        const std::string gdal = CPLGetLastErrorMsg();
        error = "cannot select band " + std::to_string(band) + " of " + source +
                (gdal.empty() ? "" : ": " + gdal);
    }
    CPLPopErrorHandler();
    return ok;
}

}  // namespace tessella::maps
