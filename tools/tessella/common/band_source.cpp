#include "common/band_source.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_utils.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace tessella::cli {

namespace {

std::string NewVrtPath(int band) {
    static std::atomic<int> counter{0};
    return "/vsimem/tessella_band" + std::to_string(band) + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + ".vrt";
}

// A real file is named absolutely in the VRT, so the VRT does not depend on
// where /vsimem/ resolves relative names; other names ("NETCDF:f.nc:v",
// /vsizip/...) are kept as given.
std::string SourceName(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return path;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

bool CarriesFileMask(GDALRasterBandH band) {
    if (!band) return false;
    const int flags = GDALGetMaskFlags(band);
    return !(flags & (GMF_ALL_VALID | GMF_NODATA)) && (flags & (GMF_PER_DATASET | GMF_ALPHA));
}

bool WriteBandVrt(const std::string& source, int band, const std::string& vrtPath,
                  std::string& error) {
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
        const char* arguments[] = {"-of",  "VRT", "-b", bandText.c_str(),
                                   masked ? "-mask" : nullptr, maskText.c_str(), nullptr};
        GDALTranslateOptions* options =
            GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
        GDALDatasetH vrt =
            options ? GDALTranslate(vrtPath.c_str(), input, options, nullptr) : nullptr;
        GDALTranslateOptionsFree(options);
        if (vrt) {
            GDALClose(vrt);  // writes the VRT
            VSIStatBufL stat;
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

}  // namespace

BandSource::~BandSource() {
    Release();
}

BandSource::BandSource(BandSource&& other) noexcept {
    *this = std::move(other);
}

BandSource& BandSource::operator=(BandSource&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        enginePath_ = std::move(other.enginePath_);
        vrtPath_ = std::move(other.vrtPath_);
        facts_ = std::move(other.facts_);
        chosen_ = other.chosen_;
        other.vrtPath_.clear();
    }
    return *this;
}

void BandSource::Release() {
    if (!vrtPath_.empty()) VSIUnlink(vrtPath_.c_str());
    vrtPath_.clear();
}

int BandSource::Prepare(const std::string& path, int band, std::string& error) {
    Release();
    path_ = path;
    enginePath_ = path;
    chosen_ = band != 0;
    facts_ = ReadRasterFacts(path, chosen_ ? band : 1);
    if (facts_.withoutRaster) {
        error = path + " holds no raster band and no subdataset";
        return 1;
    }
    if (!facts_.readByGdal) {
        // Left to the engine, which says why it cannot open it, or opens its
        // own layer file: one band.
        if (band > 1) {
            error = "band " + std::to_string(band) + " is out of range: " + path +
                    " is read by the engine itself, with one band";
            return 2;
        }
        return 0;
    }
    if (facts_.bandCount == 0) {
        error = facts_.subdatasets.empty()
                    ? path + " holds no raster band and no subdataset"
                    : path + " is a container; open one of its subdatasets:\n" +
                          ListSubdatasets(facts_);
        return 1;
    }
    if (band < 0 || band > facts_.bandCount) {
        error = "band " + std::to_string(band) + " is out of range: " + path + " has " +
                std::to_string(facts_.bandCount) + (facts_.bandCount == 1 ? " band" : " bands");
        return 2;
    }
    if (band > 1) {
        vrtPath_ = NewVrtPath(band);
        if (!WriteBandVrt(SourceName(path), band, vrtPath_, error)) {
            vrtPath_.clear();
            return 1;
        }
        enginePath_ = vrtPath_;
    }
    return 0;
}

std::string BandSource::BandWarning() const {
    if (chosen_ || facts_.bandCount <= 1) return "";
    return path_ + " has " + std::to_string(facts_.bandCount) +
           " bands; only band 1 is read (choose another with --band N)";
}

std::string ListSubdatasets(const RasterFacts& facts) {
    std::string text;
    for (const Subdataset& s : facts.subdatasets)
        text += "  " + s.path + (s.description.empty() ? "" : "\n      " + s.description) + "\n";
    return text;
}

}  // namespace tessella::cli
