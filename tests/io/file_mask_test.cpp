// A raster's own mask (per dataset or an alpha band) makes cells missing in
// both openings, exactly where GDAL's mask band says 0; the no-data mask and
// an all-valid mask change nothing; an unreadable mask fails the opening.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>

#include "platform/private_heap.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella {
namespace {

using test::Handle;
using test::TempDir;

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// kAlpha: a Byte RGBA raster; kAlpha16: a UInt16 band with an alpha band.
enum class MaskKind { kNone, kNoData, kPerDataset, kInternalPerDataset, kAlpha, kAlpha16 };

struct MaskCase {
    const char* name;
    MaskKind kind;
    bool declaresNoData;
    bool ownMask;                      // GDAL gives a mask of the file's own
    std::vector<std::string> options;  // creation options of the raster
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

// Every fifth cell is the no-data value 7 when one is declared; the mask
// marks a band across the middle (which holds the largest values) and a
// diagonal invalid.
double CellValue(int x, int y, bool byte = false) {
    if ((x + y) % 5 == 0) return 7;
    if (byte) return y == 12 ? 240 + x % 10 : 10 + (5 * x + y) % 200;
    return y == 12 ? 60000 + x : 100 + x + 1000 * y;
}
bool MaskedOut(int x, int y) {
    return (y >= 10 && y < 14) || x == y;
}

std::string WriteMaskedRaster(const TempDir& dir, const MaskCase& c) {
    const std::string path = dir.File(std::string(c.name) + ".tif");
    const bool alpha = c.kind == MaskKind::kAlpha || c.kind == MaskKind::kAlpha16;
    std::vector<const char*> options;
    for (const std::string& o : c.options)
        options.push_back(o.c_str());
    const bool rgba = c.kind == MaskKind::kAlpha;
    if (alpha) options.push_back("ALPHA=YES");
    if (rgba) options.push_back("PHOTOMETRIC=RGB");
    options.push_back(nullptr);
    GDALAllRegister();
    const GDALDataType type = rgba                           ? GDT_Byte
                              : c.kind == MaskKind::kAlpha16 ? GDT_UInt16
                                                             : GDT_Float32;
    const int bands = rgba ? 4 : alpha ? 2 : 1;
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight,
                                      bands, type, const_cast<char**>(options.data()));
    if (!dataset) throw std::runtime_error("cannot create " + path);
    std::vector<double> values(kWidth * kHeight);
    std::vector<double> validity(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            values[y * kWidth + x] = CellValue(x, y, rgba);
            // An alpha of 1 of 65535 still counts as a visible cell.
            validity[y * kWidth + x] =
                MaskedOut(x, y) ? 0 : (c.kind == MaskKind::kAlpha16 ? 1 : 255);
        }
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (c.declaresNoData) GDALSetRasterNoDataValue(band, 7);
    CPLErr error = GDALRasterIO(band, GF_Write, 0, 0, kWidth, kHeight, values.data(), kWidth,
                                kHeight, GDT_Float64, 0, 0);
    GDALRasterBandH maskTarget = nullptr;
    if (alpha) {
        maskTarget = GDALGetRasterBand(dataset, bands);
    } else if (c.kind == MaskKind::kPerDataset || c.kind == MaskKind::kInternalPerDataset) {
        CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK",
                                      c.kind == MaskKind::kPerDataset ? "NO" : "YES");
        if (GDALCreateDatasetMaskBand(dataset, GMF_PER_DATASET) == CE_None)
            maskTarget = GDALGetMaskBand(band);
        CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", nullptr);
        if (!maskTarget) error = CE_Failure;
    }
    if (maskTarget && error == CE_None)
        error = GDALRasterIO(maskTarget, GF_Write, 0, 0, kWidth, kHeight, validity.data(), kWidth,
                             kHeight, GDT_Float64, 0, 0);
    GDALClose(dataset);
    if (error != CE_None) throw std::runtime_error("cannot write " + path);
    return path;
}

// What GDAL itself says of band 1: the cells its mask band keeps. That mask
// is the no-data mask of a band that declares a value and has no mask of its
// own; where the file has its own, it alone decides, and a cell holding the
// declared value inside it is valid (as rasterio reads it too).
std::vector<bool> GdalValidCells(const std::string& path, int* maskFlags) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    *maskFlags = GDALGetMaskFlags(band);
    std::vector<uint8_t> mask(kWidth * kHeight);
    EXPECT_EQ(GDALRasterIO(GDALGetMaskBand(band), GF_Read, 0, 0, kWidth, kHeight, mask.data(),
                           kWidth, kHeight, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(dataset);
    std::vector<bool> valid(kWidth * kHeight);
    for (std::size_t i = 0; i < valid.size(); ++i)
        valid[i] = mask[i] != 0;
    return valid;
}

const MaskCase kCases[] = {
    {"no_mask", MaskKind::kNone, false, false, {}},
    {"nodata_mask", MaskKind::kNoData, true, false, {}},
    {"external_mask", MaskKind::kPerDataset, true, true, {}},
    {"external_mask_without_nodata", MaskKind::kPerDataset, false, true, {}},
    {"internal_mask", MaskKind::kInternalPerDataset, true, true, {}},
    // Tiled and compressed: the blocks are decoded on several threads.
    {"tiled_deflate_mask",
     MaskKind::kInternalPerDataset,
     true,
     true,
     {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"}},
    {"alpha_band", MaskKind::kAlpha, false, true, {}},
    {"alpha_band_uint16", MaskKind::kAlpha16, false, true, {}},
    // GDAL's mask of a band that declares a no-data value is the no-data
    // mask, alpha band or not.
    {"alpha_band_beside_nodata", MaskKind::kAlpha, true, false, {}},
};

class FileMask : public testing::TestWithParam<MaskCase> {};

TEST_P(FileMask, MissingWhereGdalsMaskSaysSo) {
    const MaskCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteMaskedRaster(dir, c);
    int flags = 0;
    const std::vector<bool> valid = GdalValidCells(path, &flags);
    const bool ownMask = c.ownMask;
    ASSERT_EQ((flags & (GMF_PER_DATASET | GMF_ALPHA)) != 0, ownMask) << "flags " << flags;

    const bool rgba = c.kind == MaskKind::kAlpha;
    Handle data(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(data) << GetLastFailure();
    const float noData = LayerGetNoData(data.get());
    EXPECT_EQ(noData, c.declaresNoData && !c.ownMask ? 7.0f : -1e10f);
    const std::vector<float> cells = test::ReadAllValues(data.get());
    int engineValid = 0, gdalValid = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
            gdalValid += valid[i];
            engineValid += cells[i] != noData;
            EXPECT_EQ(cells[i] != noData, valid[i]) << "cell " << x << ", " << y;
            if (valid[i]) {
                EXPECT_EQ(cells[i], static_cast<float>(CellValue(x, y, rgba)));
            }
        }
    EXPECT_EQ(engineValid, gdalValid);
    // The statistics count only what is left.
    float lo = 0, hi = 0;
    GetLayerValueRange(data.get(), &lo, &hi);
    float wantHi = -INFINITY;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (valid[i]) wantHi = std::max(wantHi, cells[i]);
    EXPECT_EQ(hi, wantHi);

    Handle classes(OpenClassifiedLayer(path.c_str()));
    ASSERT_TRUE(classes) << GetLastFailure();
    std::vector<uint8_t> row(kWidth + 4);
    for (int y = 0; y < kHeight; ++y) {
        LayerGetByteRow(classes.get(), y, row.data());
        for (int x = 0; x < kWidth; ++x) {
            const bool masked = ownMask && MaskedOut(x, y);
            const int code = masked ? 255 : static_cast<int>(CellValue(x, y, rgba)) & 0xFF;
            EXPECT_EQ(row[x], code) << "cell " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileMask, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MaskCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FileMaskFailure, AnUnreadableMaskFailsBothOpeningsWithTheReason) {
    TempDir dir;
    const std::string path = WriteMaskedRaster(dir, kCases[2]);
    const std::string maskPath = path + ".msk";
    ASSERT_TRUE(std::filesystem::exists(maskPath));
    // The mask's one compressed strip is the end of its file.
    std::vector<uint8_t> bytes = test::ReadFile(maskPath);
    ASSERT_GT(bytes.size(), 40u);
    for (std::size_t i = bytes.size() - 18; i < bytes.size() - 6; ++i)
        bytes[i] = 0xFF;
    test::WriteFile(maskPath, bytes);

    const int64_t heapsBefore = LiveHeapCount();
    EXPECT_EQ(OpenDataLayer(path.c_str()), nullptr);
    EXPECT_NE(std::string(GetLastFailure()).find("of the mask band cannot be read"),
              std::string::npos)
        << GetLastFailure();
    EXPECT_EQ(OpenClassifiedLayer(path.c_str()), nullptr);
    EXPECT_NE(std::string(GetLastFailure()).find("of the mask band cannot be read"),
              std::string::npos)
        << GetLastFailure();
    EXPECT_EQ(LiveHeapCount(), heapsBefore) << "a failed opening leaves its heap behind";
}

}  // namespace
}  // namespace tessella
