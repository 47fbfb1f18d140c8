#include "query/cell_reader.h"
#include "maps/gdal_scope.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace tessella::cli {

using maps::QuietGdal;

namespace {

// The engine's value for "missing" in a band that declares no no-data value.
constexpr float kUndeclaredNoData = -1e10f;

bool IsValid(float v, float noData) {
    // v == v is false only for NaN.
    return v == v && v != noData && v != -9999.0f;
}

// A mask of the file's own that can mark cells invalid, as the engine's
// opening takes it: per dataset or alpha, not GDAL's no-data or all-valid
// masks.
bool CarriesOwnMask(GDALRasterBandH band) {
    const int flags = GDALGetMaskFlags(band);
    if (flags & (GMF_ALL_VALID | GMF_NODATA)) return false;
    return (flags & (GMF_PER_DATASET | GMF_ALPHA)) != 0;
}

std::string CellText(int32_t column, int32_t row) {
    return "column " + std::to_string(column) + ", row " + std::to_string(row);
}

}  // namespace

bool EngineReadsThroughGdal(const std::string& path) {
    // A path of four characters or fewer has no name in front of such an ending, so it goes to
    // GDAL.
    if (path.size() <= 4) return true;
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending != ".rlg" && ending != ".flt";
}

CellReader::~CellReader() {
    // The band and mask handles belong to the dataset, so it alone is closed. This also covers an
    // Open that failed after the dataset was opened.
    if (dataset_) GDALClose(dataset_);
}

bool CellReader::Open(const std::string& path, std::string& error) {
    QuietGdal quiet;
    dataset_ = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset_) {
        error = "cannot open " + path + QuietGdal::Last();
        return false;
    }
    if (GDALGetRasterCount(dataset_) < 1) {
        error = path + " has no raster band";
        return false;
    }
    band_ = GDALGetRasterBand(dataset_, 1);
    width_ = GDALGetRasterBandXSize(band_);
    height_ = GDALGetRasterBandYSize(band_);
    if (GDALGetGeoTransform(dataset_, transform_) != CE_None) {
        const double plain[6] = {0, 1, 0, 0, 0, 1};
        std::copy(plain, plain + 6, transform_);
    }
    if (const char* wkt = GDALGetProjectionRef(dataset_)) projection_ = wkt;
    int declared = 0;
    const double noData = GDALGetRasterNoDataValue(band_, &declared);
    // A mask of the file's own decides alone, as in GDAL's mask band: the
    // declared value then marks nothing.
    const bool ownMask = CarriesOwnMask(band_);
    noData_ = declared && !ownMask ? static_cast<float>(noData) : kUndeclaredNoData;
    if (ownMask) {
        mask_ = GDALGetMaskBand(band_);
        if (!mask_) {
            error = path + ": the mask band cannot be read";
            return false;
        }
    }
    return true;
}

bool CellReader::Float32Values() const {
    switch (GDALGetRasterDataType(band_)) {
        case GDT_Byte:
        case GDT_Int16:
        case GDT_UInt16:
        case GDT_Float32:
            return true;
        default:
            return false;
    }
}

bool CellReader::Value(int32_t column, int32_t row, double& value, std::string& error) const {
    QuietGdal quiet;
    double cell = 0.0;
    if (GDALRasterIO(band_, GF_Read, column, row, 1, 1, &cell, 1, 1, GDT_Float64, 0, 0) !=
        CE_None) {
        error = "the cell at " + CellText(column, row) + " cannot be read" + QuietGdal::Last();
        return false;
    }
    uint8_t valid = 1;
    if (mask_ &&
        GDALRasterIO(mask_, GF_Read, column, row, 1, 1, &valid, 1, 1, GDT_Byte, 0, 0) != CE_None) {
        error = "the mask at " + CellText(column, row) + " cannot be read" + QuietGdal::Last();
        return false;
    }
    // Missing by the engine's rule, which compares float32 values.
    value = valid != 0 && IsValid(static_cast<float>(cell), noData_)
                ? cell
                : std::numeric_limits<double>::quiet_NaN();
    return true;
}

int32_t ClassOfValue(float value) {
    // Both bounds are excluded. The lower one is the next float below -2147483648, so that value
    // itself still passes and each value that passes fits an int32.
    if (!(value > -2147483904.0f && value < 2147483648.0f)) return 0;  // NaN too
    // The fraction is cut off and the low byte kept: 258.7 becomes 258 and then 2, while -1
    // becomes 255 and so 0.
    const auto code = static_cast<uint8_t>(static_cast<int32_t>(value));
    return code == 255 ? 0 : code;
}

}  // namespace tessella::cli
