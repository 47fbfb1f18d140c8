// Any band of a raster opens as band 1 does: for every cell, the band's
// opening, its windows and the cell reader agree with one another and with
// GDAL's own reading of the band and its mask band (three bands with their
// own no-data values, NaN and -9999 cells; RGBA, whose alpha masks band 2; a
// per-dataset mask in a .msk file; a VRT band's own mask band; a scaled band;
// Float64 cells). Band 1 is
// OpenDataLayer's layer byte for byte. Bands, paths and cells that are not
// there fail with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella {
namespace {

using test::Handle;
using test::TempDir;

constexpr int kWidth = 23;
constexpr int kHeight = 17;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ReaderCloser {
    void operator()(CellReader* reader) const { CloseCellReader(reader); }
};
using Reader = std::unique_ptr<CellReader, ReaderCloser>;

struct GdalCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, GdalCloser>;

// The fixture's value of a cell in a band: every kind the validity rule tells
// apart lands somewhere (the no-data value 5 of even bands, NaN, -9999).
double CellValue(int band, int x, int y, bool floating) {
    const int pick = (x * 5 + y * 3 + band) % 13;
    if (band % 2 == 0 && pick == 0) return 5;
    if (floating && pick == 1) return kNaN;
    if (pick == 2 && floating) return -9999;
    return floating ? 0.1 * x - 7.3 * y + band + 1.0 / 3.0 : (x * 7 + y * 11 + band * 3) % 250;
}

// Which cells a file mask marks invalid.
bool MaskedOut(int x, int y) {
    return (y >= 6 && y < 9) || x == 2 * y;
}

struct BandCase {
    const char* name;
    GDALDataType type;
    int bands;
    int band;               // the band read
    bool alpha;             // the last band is an alpha band
    bool fileMask;          // a per-dataset mask in a .msk file
    bool scaled;            // the band read declares scale and offset
    bool noDataOnEven;      // even bands declare 5 as no-data
    bool bandMask = false;  // a VRT over the file gives the band read a mask band of its own
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

// A VRT of every band of path, the band read with a <MaskBand> of its own
// (GDAL's mask flags 0), which takes its validity from a Byte file.
std::string WriteBandMaskVrt(const TempDir& dir, const BandCase& c, const std::string& path) {
    const std::string maskPath = dir.File(std::string(c.name) + "_mask.tif");
    Dataset mask(GDALCreate(GDALGetDriverByName("GTiff"), maskPath.c_str(), kWidth, kHeight, 1,
                            GDT_Byte, nullptr));
    std::vector<uint8_t> valid;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            valid.push_back(MaskedOut(x, y) ? 0 : 255);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(mask.get(), 1), GF_Write, 0, 0, kWidth, kHeight,
                           valid.data(), kWidth, kHeight, GDT_Byte, 0, 0),
              CE_None);
    mask.reset();
    const auto source = [](const std::string& file, int band) {
        return "<SimpleSource><SourceFilename>" + file + "</SourceFilename><SourceBand>" +
               std::to_string(band) + "</SourceBand></SimpleSource>";
    };
    std::string xml = "<VRTDataset rasterXSize=\"" + std::to_string(kWidth) + "\" rasterYSize=\"" +
                      std::to_string(kHeight) + "\">";
    for (int b = 1; b <= c.bands; ++b) {
        xml += "<VRTRasterBand dataType=\"" + std::string(GDALGetDataTypeName(c.type)) +
               "\" band=\"" + std::to_string(b) + "\">" + source(path, b);
        if (b == c.band)
            xml += "<MaskBand><VRTRasterBand dataType=\"Byte\">" + source(maskPath, 1) +
                   "</VRTRasterBand></MaskBand>";
        xml += "</VRTRasterBand>";
    }
    const std::string vrt = dir.File(std::string(c.name) + ".vrt");
    test::WriteText(vrt, xml + "</VRTDataset>");
    return vrt;
}

std::string WriteCase(const TempDir& dir, const BandCase& c) {
    GDALAllRegister();
    const std::string path = dir.File(std::string(c.name) + ".tif");
    std::vector<const char*> options;
    if (c.alpha) {
        options.push_back("PHOTOMETRIC=RGB");
        options.push_back("ALPHA=YES");
    }
    options.push_back(nullptr);
    Dataset dataset(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight, c.bands,
                               c.type, const_cast<char**>(options.data())));
    EXPECT_TRUE(dataset);
    const double transform[6] = {300000, 30, 0, 5000000, 0, -30};
    GDALSetGeoTransform(dataset.get(), const_cast<double*>(transform));
    const bool floating = c.type == GDT_Float32 || c.type == GDT_Float64;
    for (int b = 1; b <= c.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset.get(), b);
        std::vector<double> values;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                values.push_back(c.alpha && b == c.bands ? (MaskedOut(x, y) ? 0 : 255)
                                                         : CellValue(b, x, y, floating));
        EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, kWidth, kHeight, values.data(), kWidth,
                               kHeight, GDT_Float64, 0, 0),
                  CE_None);
        if (c.noDataOnEven && b % 2 == 0) GDALSetRasterNoDataValue(band, 5);
        if (c.scaled && b == c.band) {
            GDALSetRasterScale(band, 0.01);
            GDALSetRasterOffset(band, -20);
        }
    }
    if (c.fileMask) {
        CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", "NO");
        EXPECT_EQ(GDALCreateDatasetMaskBand(dataset.get(), GMF_PER_DATASET), CE_None);
        CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", nullptr);
        std::vector<uint8_t> valid;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                valid.push_back(MaskedOut(x, y) ? 0 : 255);
        EXPECT_EQ(GDALRasterIO(GDALGetMaskBand(GDALGetRasterBand(dataset.get(), 1)), GF_Write, 0, 0,
                               kWidth, kHeight, valid.data(), kWidth, kHeight, GDT_Byte, 0, 0),
                  CE_None);
    }
    if (c.bandMask) return WriteBandMaskVrt(dir, c, path);
    return path;
}

// GDAL's own reading of the band: its values as float32 and float64 and its
// mask band.
struct GdalReading {
    std::vector<float> values;
    std::vector<double> values64;
    std::vector<int32_t> codes;
    std::vector<uint8_t> mask;
    bool ownMask = false;  // a mask of the file's own, not the no-data one
};

GdalReading ReadWithGdal(const std::string& path, int bandNumber) {
    GdalReading r;
    Dataset dataset(GDALOpen(path.c_str(), GA_ReadOnly));
    EXPECT_TRUE(dataset);
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), bandNumber);
    const std::size_t cells = std::size_t{kWidth} * kHeight;
    r.values.resize(cells);
    r.values64.resize(cells);
    r.codes.resize(cells);
    r.mask.resize(cells);
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, kWidth, kHeight, r.values.data(), kWidth, kHeight,
                           GDT_Float32, 0, 0),
              CE_None);
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, kWidth, kHeight, r.values64.data(), kWidth, kHeight,
                           GDT_Float64, 0, 0),
              CE_None);
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, kWidth, kHeight, r.codes.data(), kWidth, kHeight,
                           GDT_Int32, 0, 0),
              CE_None);
    EXPECT_EQ(GDALRasterIO(GDALGetMaskBand(band), GF_Read, 0, 0, kWidth, kHeight, r.mask.data(),
                           kWidth, kHeight, GDT_Byte, 0, 0),
              CE_None);
    r.ownMask = (GDALGetMaskFlags(band) & (GMF_ALL_VALID | GMF_NODATA)) == 0;
    return r;
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

std::vector<uint8_t> Bins(LayerHandle* handle) {
    std::vector<uint8_t> bins(std::size_t{kWidth} * kHeight);
    LayerGetByteGrid(handle, bins.data());
    return bins;
}

const BandCase kCases[] = {
    {"three_bands_1", GDT_Float32, 3, 1, false, false, false, true},
    {"three_bands_2", GDT_Float32, 3, 2, false, false, false, true},
    {"three_bands_3", GDT_Float32, 3, 3, false, false, false, true},
    {"rgba_2", GDT_Byte, 4, 2, true, false, false, false},
    {"rgba_with_nodata_2", GDT_Byte, 4, 2, true, false, false, true},
    {"dataset_mask_2", GDT_Int16, 2, 2, false, true, false, true},
    {"dataset_mask_1", GDT_Int16, 2, 1, false, true, false, false},
    {"scaled_2", GDT_UInt16, 2, 2, false, false, true, true},
    {"float64_2", GDT_Float64, 2, 2, false, false, false, true},
    {"band_mask_2", GDT_Float32, 3, 2, false, false, false, true, true},
};

class BandOpening : public testing::TestWithParam<BandCase> {};

// Every cell of the band's opening is GDAL's value where GDAL's mask and the
// engine's rule find it valid, and missing where either does not; the cell
// reader gives the grid's own float32 bits and GDAL's float64 value.
TEST_P(BandOpening, EveryCellIsGdalsAndTheCellReadersToo) {
    const BandCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteCase(dir, c);
    Handle layer(OpenDataLayerBand(path.c_str(), c.band));
    ASSERT_TRUE(layer) << GetLastFailure();
    Reader reader(OpenCellReader(path.c_str(), c.band));
    ASSERT_TRUE(reader) << GetLastFailure();
    const GdalReading gdal = ReadWithGdal(path, c.band);
    const std::vector<float> grid = test::ReadAllValues(layer.get());
    const float noData = LayerGetNoData(layer.get());
    EXPECT_EQ(Bits(CellReaderNoData(reader.get())), Bits(noData));
    int32_t width = 0, height = 0;
    double transform[6], layerTransform[6];
    ASSERT_EQ(GetCellReaderGrid(reader.get(), &width, &height, transform), 1);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    GetLayerAffineTransform(layer.get(), layerTransform);
    EXPECT_EQ(std::memcmp(transform, layerTransform, sizeof transform), 0);

    int masked = 0, missing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = std::size_t{kWidth} * y + x;
            const std::string where = "column " + std::to_string(x) + ", row " + std::to_string(y);
            masked += gdal.mask[i] == 0;
            const bool valid =
                gdal.mask[i] != 0 && TessellaCellIsValid(gdal.values[i], noData) != 0;
            missing += !valid;
            ASSERT_EQ(TessellaCellIsValid(grid[i], noData) != 0, valid) << where;
            if (valid) {
                ASSERT_EQ(Bits(grid[i]), Bits(gdal.values[i])) << where;
            }
            // A cell GDAL's own mask marks holds the layer's no-data value.
            if (gdal.ownMask && gdal.mask[i] == 0) {
                ASSERT_EQ(Bits(grid[i]), Bits(noData)) << where;
            }

            const float cell = CellReaderValue(reader.get(), x, y);
            ASSERT_STREQ(GetLastFailure(), "") << where;
            ASSERT_EQ(Bits(cell), Bits(grid[i])) << where;
            const double cell64 = CellReaderValue64(reader.get(), x, y);
            ASSERT_STREQ(GetLastFailure(), "") << where;
            ASSERT_EQ(TessellaCellIsValid(static_cast<float>(cell64), noData) != 0, valid) << where;
            if (valid) {
                ASSERT_EQ(cell64, gdal.values64[i]) << where;
            }
        }
    EXPECT_GT(missing, 0);  // the fixture holds missing cells to tell apart
    if (c.alpha || c.fileMask || c.bandMask) {
        EXPECT_GT(masked, 0);
    }
}

// The classified opening of the band: each code's byte, 255 where GDAL's own
// mask says invalid or the code is -9999.
TEST_P(BandOpening, ClassCodesFollowTheBandAndItsMask) {
    const BandCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteCase(dir, c);
    Handle layer(OpenClassifiedLayerBand(path.c_str(), c.band));
    ASSERT_TRUE(layer) << GetLastFailure();
    const GdalReading gdal = ReadWithGdal(path, c.band);
    const std::vector<uint8_t> bins = Bins(layer.get());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const int32_t code = gdal.codes[i];
        const uint8_t expected = (gdal.ownMask && gdal.mask[i] == 0) || code == -9999
                                     ? 255
                                     : static_cast<uint8_t>(code & 0xFF);
        ASSERT_EQ(bins[i], expected) << "cell " << i;
    }
}

// A window of the band holds what the whole band's opening holds there, in
// all three window openings.
TEST_P(BandOpening, WindowsHoldTheWholeOpeningsCells) {
    const BandCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteCase(dir, c);
    Handle whole(OpenDataLayerBand(path.c_str(), c.band));
    Handle classes(OpenClassifiedLayerBand(path.c_str(), c.band));
    ASSERT_TRUE(whole && classes) << GetLastFailure();
    const std::vector<float> grid = test::ReadAllValues(whole.get());
    const std::vector<uint8_t> bins = Bins(classes.get());
    const int column = 3, row = 4, w = 11, h = 9;
    Handle windows[] = {
        Handle(OpenDataLayerBandWindow(path.c_str(), c.band, column, row, w, h)),
        Handle(OpenDataLayerBandWindowUnbinned(path.c_str(), c.band, column, row, w, h))};
    Handle classWindow(OpenClassifiedLayerBandWindow(path.c_str(), c.band, column, row, w, h));
    ASSERT_TRUE(classWindow) << GetLastFailure();
    std::vector<uint8_t> windowBins(std::size_t{w} * h);
    LayerGetByteGrid(classWindow.get(), windowBins.data());
    for (const Handle& window : windows) {
        ASSERT_TRUE(window) << GetLastFailure();
        EXPECT_EQ(Bits(LayerGetNoData(window.get())), Bits(LayerGetNoData(whole.get())));
        const std::vector<float> cells = test::ReadAllValues(window.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t at = std::size_t{kWidth} * (row + y) + column + x;
                ASSERT_EQ(Bits(cells[std::size_t{w} * y + x]), Bits(grid[at])) << x << ", " << y;
                ASSERT_EQ(windowBins[std::size_t{w} * y + x], bins[at]) << x << ", " << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, BandOpening, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BandCase>& info) {
                             return std::string(info.param.name);
                         });

// Band 1 is the layer OpenDataLayer (and OpenClassifiedLayer) opens: the same
// grid, no-data value, range and moments.
TEST(BandOpening, BandOneIsTheClassicOpening) {
    TempDir dir;
    for (const BandCase& c : kCases) {
        if (c.band != 1) continue;
        const std::string path = WriteCase(dir, c);
        Handle classic(OpenDataLayer(path.c_str())), band(OpenDataLayerBand(path.c_str(), 1));
        Handle classicCodes(OpenClassifiedLayer(path.c_str()));
        Handle bandCodes(OpenClassifiedLayerBand(path.c_str(), 1));
        ASSERT_TRUE(classic && band && classicCodes && bandCodes) << c.name;
        EXPECT_EQ(test::ReadAllValues(classic.get()).size(),
                  test::ReadAllValues(band.get()).size());
        const std::vector<float> a = test::ReadAllValues(classic.get());
        const std::vector<float> b = test::ReadAllValues(band.get());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0) << c.name;
        EXPECT_EQ(Bins(classic.get()), Bins(band.get())) << c.name;
        EXPECT_EQ(Bins(classicCodes.get()), Bins(bandCodes.get())) << c.name;
        EXPECT_EQ(Bits(LayerGetNoData(classic.get())), Bits(LayerGetNoData(band.get())));
        float lo[2], hi[2];
        GetLayerValueRange(classic.get(), &lo[0], &hi[0]);
        GetLayerValueRange(band.get(), &lo[1], &hi[1]);
        EXPECT_EQ(Bits(lo[0]), Bits(lo[1]));
        EXPECT_EQ(Bits(hi[0]), Bits(hi[1]));
        int64_t cells[2];
        double mean[2], squares[2];
        GetLayerValueMoments(classic.get(), &cells[0], &mean[0], &squares[0]);
        GetLayerValueMoments(band.get(), &cells[1], &mean[1], &squares[1]);
        EXPECT_EQ(cells[0], cells[1]);
        EXPECT_EQ(mean[0], mean[1]);
        EXPECT_EQ(squares[0], squares[1]);
    }
}

bool ReasonHas(const std::string& words) {
    return std::string(GetLastFailure()).find(words) != std::string::npos;
}

// Bands, files and cells that are not there fail with the failure value and a
// reason; a failure after it does not outlive the next success.
TEST(BandOpening, WhatIsNotThereFailsWithAReason) {
    TempDir dir;
    const std::string path = WriteCase(dir, kCases[0]);  // three bands
    const std::string absent = dir.File("absent.tif");
    const std::string own = dir.File("own.rlg");
    {
        Handle layer(OpenDataLayer(path.c_str()));
        ASSERT_TRUE(layer);
        LayerSaveFast(layer.get(), own.c_str());
    }
    const char* p = path.c_str();
    const struct {
        const char* name;
        std::function<bool()> fails;  // the failure value came back
        const char* words;            // in the reason
    } cases[] = {
        {"band 4 of 3", [&] { return !Handle(OpenDataLayerBand(p, 4)); },
         "has no band 4: it has 3 bands"},
        {"band 0", [&] { return !Handle(OpenDataLayerBand(p, 0)); }, "has no band 0"},
        {"band -1 classified", [&] { return !Handle(OpenClassifiedLayerBand(p, -1)); },
         "has no band -1"},
        {"band 4 window", [&] { return !Handle(OpenDataLayerBandWindow(p, 4, 0, 0, 2, 2)); },
         "has no band 4"},
        {"band 4 unbinned",
         [&] { return !Handle(OpenDataLayerBandWindowUnbinned(p, 4, 0, 0, 2, 2)); },
         "has no band 4"},
        {"band 4 class window",
         [&] { return !Handle(OpenClassifiedLayerBandWindow(p, 4, 0, 0, 2, 2)); }, "has no band 4"},
        {"band 4 cells", [&] { return !Reader(OpenCellReader(p, 4)); }, "has no band 4"},
        {"absent file", [&] { return !Handle(OpenDataLayerBand(absent.c_str(), 1)); },
         "absent.tif"},
        {"absent file cells", [&] { return !Reader(OpenCellReader(absent.c_str(), 1)); },
         "absent.tif"},
        {"no path cells", [&] { return !Reader(OpenCellReader(nullptr, 1)); }, "no path given"},
        {"own format band 2", [&] { return !Handle(OpenDataLayerBand(own.c_str(), 2)); },
         "own formats hold one band"},
        {"own format cells", [&] { return !Reader(OpenCellReader(own.c_str(), 1)); },
         "single cells are read through GDAL"},
        {"no reader", [] { return std::isnan(CellReaderValue(nullptr, 0, 0)); }, "no cell reader"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.fails()) << c.name;
        EXPECT_TRUE(ReasonHas(c.words)) << c.name << ": '" << GetLastFailure() << "'";
    }
    // The engine's own file still opens as band 1.
    EXPECT_TRUE(Handle(OpenDataLayerBand(own.c_str(), 1))) << GetLastFailure();

    Reader reader(OpenCellReader(p, 2));
    ASSERT_TRUE(reader) << GetLastFailure();
    const std::pair<int, int> outside[] = {{-1, 0}, {0, -1}, {kWidth, 0}, {0, kHeight}};
    for (const auto& [x, y] : outside) {
        EXPECT_TRUE(std::isnan(CellReaderValue(reader.get(), x, y))) << x << ", " << y;
        EXPECT_TRUE(ReasonHas("is outside the raster's 23 x 17 cells")) << GetLastFailure();
        EXPECT_TRUE(std::isnan(CellReaderValue64(reader.get(), x, y))) << x << ", " << y;
        EXPECT_TRUE(ReasonHas("outside")) << GetLastFailure();
    }
    EXPECT_FALSE(std::isnan(CellReaderValue(reader.get(), 1, 0)));
    EXPECT_STREQ(GetLastFailure(), "");
    EXPECT_EQ(GetCellReaderGrid(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(GetCellReaderProjection(nullptr), "");
    EXPECT_TRUE(std::isnan(CellReaderNoData(nullptr)));
    CloseCellReader(nullptr);
}

}  // namespace
}  // namespace tessella
