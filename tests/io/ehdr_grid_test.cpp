// Float grids whose header is in GDAL's EHdr form (upper-case keys, the
// upper-left cell's centre, XDIM/YDIM, BYTEORDER M|I) open with the
// georeferencing, no-data value and cells GDAL itself reads from them; a
// header of cells the reader cannot take is refused with what it says.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <gdal.h>

#include "support/fixtures.h"
#include "support/float_grid_files.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella::test {
namespace {

// Writes float grids with EHdr headers, reads each one through GDAL and through the engine, and
// expects the same geotransform, no-data value and cells from both. What GDAL reads is the
// expected result, so the table of headers holds no expected numbers. One test takes its file from
// GDAL's own EHdr driver instead of a header written by hand. The last test covers headers that
// must be refused, where the failure text is compared. The accepted grids are 4 columns by 3 rows,
// a size that ReadThroughGdal relies on.
const std::vector<float> kCells = {1, 2, 3, 4, 5, -9999, 7, 8, 9, 10, 11, 12.5f};

// What GDAL made of a file. The opened flag also drops to false when the cells cannot be read, so
// one check covers both.
struct GridView {
    bool opened = false;
    double transform[6] = {0, 0, 0, 0, 0, 0};
    bool noDataDeclared = false;
    double noData = 0;
    std::vector<float> cells;
};

GridView ReadThroughGdal(const std::string& path) {
    GDALAllRegister();
    GridView view;
    // The null-terminated list admits the EHdr driver alone, so no other driver can open the file
    // and supply different expectations.
    const char* const ehdr[] = {"EHdr", nullptr};
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, ehdr, nullptr, nullptr);
    if (!dataset) return view;
    view.opened = true;
    // Without georeferencing in the header GDAL fills in its default transform, 0, 1, 0, 0, 0, 1,
    // and the engine is held to that as well.
    GDALGetGeoTransform(dataset, view.transform);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    int declared = 0;
    // The value alone cannot say whether the header gave one; the flag can.
    view.noData = GDALGetRasterNoDataValue(band, &declared);
    view.noDataDeclared = declared != 0;
    // Room for 4 * 3 cells. The window and the buffer have the same size, so GDAL copies cells
    // without resampling.
    view.cells.resize(12);
    if (GDALRasterIO(band, GF_Read, 0, 0, 4, 3, view.cells.data(), 4, 3, GDT_Float32, 0, 0) !=
        CE_None)
        view.opened = false;
    GDALClose(dataset);
    return view;
}

// The bigEndian flag says how the cells are written to disk and must agree with the order GDAL
// takes from the header, or the expected cells would be swapped too.
struct EhdrCase {
    const char* name;
    std::string header;  // of a grid 4 columns wide and 3 rows high
    bool bigEndian;
};

void PrintTo(const EhdrCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kSize = "NROWS 3\nNCOLS 4\nNBANDS 1\nNBITS 32\nPIXELTYPE FLOAT\nLAYOUT BIL\n";

// ULXMAP and ULYMAP give the centre of the upper-left cell, so the edges lie half a cell away. In
// the first case the left edge is 105.25 - 10 / 2 = 100.25 and the top edge 226.75 + 7.5 / 2 =
// 230.5. A header without BYTEORDER goes with big-endian cells.
const EhdrCase kCases[] = {
    {"LittleEndianCentres",
     kSize + "BYTEORDER I\nULXMAP 105.25\nULYMAP 226.75\nXDIM 10\nYDIM 7.5\nNODATA -9999\n", false},
    {"BigEndianCentres", kSize + "BYTEORDER M\nULXMAP 105\nULYMAP 225\nXDIM 10\nYDIM 10\n", true},
    {"NoByteOrderIsBigEndian", kSize + "ULXMAP 0.1\nULYMAP 4650000.3\nXDIM 0.3\nYDIM 0.3\n", true},
    {"MixedCaseKeys", "Nrows 3\nNcols 4\nbyteorder lsbfirst\nUlxMap 5\nNoData_Value 7\n", false},
    {"LowerLeftCorner", kSize + "BYTEORDER I\nXLLCORNER 100\nYLLCORNER 200\nCELLSIZE 10\n", false},
    {"LowerLeftCentre", kSize + "BYTEORDER I\nXLLCENTER 100\nYLLCENTER 200\nCELLSIZE 10\n", false},
    {"DimensionsOnly", kSize + "BYTEORDER I\nXDIM 10\nYDIM 5\n", false},
    {"NoGeoreferencing", kSize + "BYTEORDER I\nNODATA nan\n", false},
    {"SkippedBytes", kSize + "BYTEORDER I\nSKIPBYTES 8\nULXMAP 1\nULYMAP 2\n", false},
    {"PackedRowBytesGiven", kSize + "BYTEORDER I\nBANDROWBYTES 16\nTOTALROWBYTES 16\n", false},
};

class EhdrGrid : public testing::TestWithParam<EhdrCase> {};

TEST_P(EhdrGrid, OpensWithWhatGdalReads) {
    const EhdrCase& c = GetParam();
    TempDir dir;
    std::vector<uint8_t> bytes = FloatCells(kCells, c.bigEndian);
    // The eight filler bytes stand before the first cell. They are tied to the exact header text,
    // so a case with another SKIPBYTES count needs its own filler here.
    if (c.header.find("SKIPBYTES 8") != std::string::npos)
        bytes.insert(bytes.begin(), {9, 9, 9, 9, 9, 9, 9, 9});
    const std::string path = WriteFloatGrid(dir.path(), "grid", c.header, bytes);
    const GridView gdal = ReadThroughGdal(path);
    ASSERT_TRUE(gdal.opened);

    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle) << GetLastFailure();
    double transform[6];
    GetLayerAffineTransform(handle.get(), transform);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(transform[i], gdal.transform[i]) << "term " << i;
    const float noData = LayerGetNoData(handle.get());
    // With no value declared the engine reports -1e10. NaN needs a branch of its own because it
    // never equals itself.
    if (!gdal.noDataDeclared)
        EXPECT_EQ(noData, -1e10f);
    else if (std::isnan(gdal.noData))
        EXPECT_TRUE(std::isnan(noData));
    else
        EXPECT_EQ(noData, static_cast<float>(gdal.noData));
    EXPECT_EQ(ReadAllValues(handle.get()), gdal.cells);
}

INSTANTIATE_TEST_SUITE_P(Headers, EhdrGrid, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EhdrGrid, AGridGdalsEhdrDriverWroteOpensAsGdalReadsIt) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 4;
    fixture.height = 3;
    fixture.values.assign(kCells.begin(), kCells.end());
    fixture.noData = -9999;
    // Cells 30.25 wide and 20.5 high cannot be described by a single CELLSIZE, and the fractions
    // would show any rounding of the origin.
    fixture.geoTransform = std::vector<double>{500000.5, 30.25, 0, 4650000.75, 0, -20.5};
    const std::string source = WriteRaster(dir.File("source.tif"), fixture);
    GDALDatasetH in = GDALOpen(source.c_str(), GA_ReadOnly);
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName("EHdr"), dir.File("written.flt").c_str(),
                                      in, FALSE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(out);
    // Closing the copy writes out what GDAL still holds, so it must come before the file is read;
    // the source stays open until the copy is done.
    GDALClose(out);
    GDALClose(in);
    const std::string path = dir.File("written.flt");
    const GridView gdal = ReadThroughGdal(path);
    ASSERT_TRUE(gdal.opened);
    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle) << GetLastFailure();
    double transform[6];
    GetLayerAffineTransform(handle.get(), transform);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(transform[i], gdal.transform[i]) << "term " << i;
    EXPECT_EQ(LayerGetNoData(handle.get()), -9999.0f);
    EXPECT_EQ(ReadAllValues(handle.get()), gdal.cells);
}

TEST(EhdrGrid, CellsTheReaderCannotTakeAreRefusedWithWhatTheHeaderSays) {
    // Each header is paired with a part of the failure text. In the row-size case, 4 cells of 4
    // bytes make 16 packed bytes, so a BANDROWBYTES of 20 means gaps between rows.
    struct Refusal {
        const char* header;
        const char* says;
    } cases[] = {
        {"NROWS 3\nNCOLS 4\nNBITS 16\nPIXELTYPE SIGNEDINT\n",
         "cells of 16 bits of PIXELTYPE SIGNEDINT"},
        {"NROWS 3\nNCOLS 4\nNBITS 32\nPIXELTYPE SIGNEDINT\n",
         "cells of 32 bits of PIXELTYPE SIGNEDINT"},
        {"NROWS 3\nNCOLS 4\nNBANDS 2\n", "describes 2 bands"},
        {"NROWS 3\nNCOLS 4\nBANDROWBYTES 20\n", "not packed"},
        {"NROWS 3\nNCOLS 0\n", "gives no usable size: ncols 0, nrows 3"},
    };
    for (const Refusal& c : cases) {
        TempDir dir;
        // 200 bytes are more than any of these headers calls for (two bands of 4 by 3 floats take
        // 96), so the refusal must come from the header and not from a short data file.
        const std::string path =
            WriteFloatGrid(dir.path(), "grid", c.header, std::vector<uint8_t>(200));
        EXPECT_EQ(OpenDataLayer(path.c_str()), nullptr) << c.header;
        EXPECT_NE(std::string(GetLastFailure()).find(c.says), std::string::npos)
            << c.header << GetLastFailure();
    }
}

}  // namespace
}  // namespace tessella::test
