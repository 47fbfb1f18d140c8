// ASCII grids read back exactly: header numbers and cells keep "%f" where its
// six decimals read back as the same number and get the shortest exact text
// elsewhere; NaN cells are written as the header's NODATA_value text.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/number_text.h"
#include "support/fixtures.h"
#include "support/gdal_readback.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Saves small grids as ASCII text and checks the result three ways: the raw text of the file, the
// numbers GDAL reads from it and the cells the engine reads back. A save goes through calls that
// take no handle: LayerStartFloatSave, one LayerSaveAddFloatRow per row, then LayerSaveComplete,
// and the file is read only after that last call. The number formatting is also tested on its own,
// without a file.
std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The value after the padded key of a header line.
std::string HeaderValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    // A missing key gives an empty value, so the comparison in the test fails and shows it instead
    // of substr starting at a wrong place.
    if (at == std::string::npos) return "";
    // The 15 counts from the key's first letter, not from its end: "cellsize" is 8 letters and 7
    // blanks, "NODATA_value" 12 letters and 3 blanks.
    const std::size_t start = at + 15;
    return text.substr(start, text.find('\n', start) - start);
}

std::string Exact(double value) {
    char text[kFixedTextMax];
    // The call's result marks how much of the buffer is used, so the text needs no terminating
    // null.
    return std::string(text, AppendExactReal(text, value));
}

std::string ExactFloat(float value) {
    // The float buffer has its own limit. The largest float takes 39 digits, a point and six
    // decimals, 46 characters, and a negative one adds a sign.
    char text[kFloatFixedTextMax];
    return std::string(text, AppendExactFloat(text, value));
}

class AsciiGridExact : public ::testing::Test {
  protected:
    // The save in progress is shared state that outlives a test. An ASSERT that leaves a test
    // early would otherwise leave its save open for the next one; the test body's end comes before
    // dir is destroyed, so the save is also finished while its folder exists.
    void TearDown() override { LayerSaveComplete(); }
    TempDir dir;
};

TEST(ExactNumberText, SixDecimalsWhereTheyReadBackElseTheShortestExactText) {
    EXPECT_EQ(Exact(10.0), "10.000000");
    EXPECT_EQ(Exact(-9999.0), "-9999.000000");
    EXPECT_EQ(Exact(0.25), "0.250000");
    // "%f" would give 0.008333, which reads back as another double, so the shortest text that
    // restores the same bits is expected.
    EXPECT_EQ(Exact(1.0 / 120.0), "0.008333333333333333");
    EXPECT_EQ(Exact(-179.99999999999997), "-179.99999999999997");
    // Six decimals would turn this value into 0.000000.
    EXPECT_EQ(Exact(1e-7), "1e-07");
    // The sign of a negative zero has to survive, although -0.0 == 0.0.
    EXPECT_EQ(Exact(-0.0), "-0.000000");
    EXPECT_EQ(ExactFloat(1.5f), "1.500000");
    // The test of exactness is made at float width. As a double, 0.1f is 0.10000000149011612 and
    // six decimals would not do.
    EXPECT_EQ(ExactFloat(0.1f), "0.100000") << "six decimals read back as the same float";
    EXPECT_EQ(ExactFloat(0.0012345f), "0.0012345");
    EXPECT_EQ(ExactFloat(1e-7f), "1e-07");
    EXPECT_EQ(ExactFloat(1e7f), "10000000.000000");
    EXPECT_EQ(ExactFloat(3.4028235e38f), "340282346638528859811704183484516925440.000000");
}

// A world grid of 30 arc-seconds: "%f" would give 0.008333, which moves the
// far edge by 0.06 degrees (kilometres).
TEST_F(AsciiGridExact, ThirtyArcSecondCellsizeIsExactInGdal) {
    const std::string path = dir.File("world.asc");
    const double cell = 1.0 / 120.0;
    const double transform[6] = {-180.0, cell, 0, 90.0, 0, -cell};
    // Format 2 is the ASCII grid; the null pointer stands where a GeoTIFF save passes its
    // projection text.
    ASSERT_TRUE(LayerStartFloatSave(2, path.c_str(), nullptr, transform, 3, 2, -9999.0f));
    const float rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
    LayerSaveAddFloatRow(0, 3, rows[0]);
    LayerSaveAddFloatRow(1, 3, rows[1]);
    LayerSaveComplete();
    const std::string text = ReadText(path);
    EXPECT_EQ(HeaderValue(text, "cellsize"), "0.008333333333333333") << text;
    EXPECT_EQ(HeaderValue(text, "xllcorner"), "-180.000000");
    // The lower edge is derived from the top one: 90 + 2 rows * -1/120, about 89.98333. The
    // expected text repeats that arithmetic so that both sides round to the same double.
    EXPECT_EQ(HeaderValue(text, "yllcorner"), Exact(90.0 + 2.0 * -cell));
    const GdalRaster raster = ReadWithGdal(path, "AAIGrid");
    ASSERT_TRUE(raster.opened);
    // Compared without a tolerance: the header text must give back the very same double.
    EXPECT_EQ(raster.geoTransform[1], cell);
    EXPECT_EQ(raster.geoTransform[5], -cell);
    EXPECT_EQ(raster.geoTransform[0], -180.0);
    EXPECT_EQ(raster.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// Cells like a geoid grid's (tens of metres with many decimals, and small
// differences near zero) come back bit for bit in GDAL and in the engine.
TEST_F(AsciiGridExact, FloatCellsReadBackBitForBit) {
    const int32_t cols = 100, rows = 50;
    // A fixed seed gives the same cells on every run, so a failure can be repeated.
    std::mt19937 random(8);
    std::uniform_real_distribution<float> height(-107.0f, 85.0f);
    std::uniform_real_distribution<float> small(-0.01f, 0.01f);
    std::vector<float> cells(static_cast<std::size_t>(cols) * rows);
    // Every third cell lies within 0.01 of zero, where six decimals keep few significant digits
    // and the shortest text is needed most; the others exercise larger heights.
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = i % 3 == 0 ? small(random) : height(random);
    const std::string path = dir.File("geoid.asc");
    const double transform[6] = {-180.0, 0.25, 0, 90.0, 0, -0.25};
    ASSERT_TRUE(LayerStartFloatSave(2, path.c_str(), nullptr, transform, cols, rows, -9999.0f));
    for (int32_t r = 0; r < rows; ++r)
        LayerSaveAddFloatRow(r, cols, cells.data() + r * cols);
    LayerSaveComplete();
    // The row calls are not checked one by one, so an empty failure text is what shows that the
    // save went through.
    EXPECT_STREQ(GetLastFailure(), "");

    const GdalRaster raster = ReadWithGdal(path, "AAIGrid");
    ASSERT_TRUE(raster.opened);
    ASSERT_EQ(raster.values.size(), cells.size());
    // Counting the differences gives one message instead of up to 5000.
    int changed = 0;
    // GDAL returns doubles. The shortest text of a float, read as a double, need not equal the
    // widened float, so the value is narrowed before it is compared.
    for (std::size_t i = 0; i < cells.size(); ++i)
        changed += static_cast<float>(raster.values[i]) != cells[i];
    EXPECT_EQ(changed, 0) << "cells that GDAL reads back differently";

    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle);
    const std::vector<float> values = ReadAllValues(handle.get());
    ASSERT_EQ(values.size(), cells.size());
    // Comparing bytes also tells -0.0 from 0.0, which == would not.
    EXPECT_EQ(std::memcmp(values.data(), cells.data(), cells.size() * sizeof(float)), 0);
}

TEST_F(AsciiGridExact, LossyCellsGetTheShortestExactText) {
    const std::string path = dir.File("small.asc");
    const double transform[6] = {0, 1, 0, 1, 0, -1};
    ASSERT_TRUE(LayerStartFloatSave(2, path.c_str(), nullptr, transform, 4, 1, -9999.0f));
    const float row[4] = {1e-7f, 0.0012345f, 0.5f, -9999.0f};
    LayerSaveAddFloatRow(0, 4, row);
    LayerSaveComplete();
    const std::string text = ReadText(path);
    // The newlines on both sides pin the whole row: single blanks between cells, none at the end,
    // and each cell choosing its own form.
    EXPECT_NE(text.find("\n1e-07 0.0012345 0.500000 -9999.000000\n"), std::string::npos) << text;
}

// One no-data value and the text expected for it, both in the header line and in place of each NaN
// cell. The two must be the same text, or readers would take the gaps for data.
struct NaNCase {
    const char* name;
    float noData;
    const char* headerText;
};

void PrintTo(const NaNCase& c, std::ostream* os) {
    *os << c.name;
}

// AsciiGridExact already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AsciiGridNaN : public AsciiGridExact, public ::testing::WithParamInterface<NaNCase> {};

// No reader takes "nan" for a number: a NaN cell is written as the header's
// no-data text, and a NaN no-data value as -9999, so the file reads back in
// GDAL and in the engine with those cells missing.
TEST_P(AsciiGridNaN, CellsAreWrittenAsTheHeadersNoData) {
    const NaNCase& c = GetParam();
    const std::string path = dir.File("gaps.asc");
    const double transform[6] = {0, 1, 0, 2, 0, -1};
    ASSERT_TRUE(LayerStartFloatSave(2, path.c_str(), nullptr, transform, 3, 2, c.noData));
    // NaNs of both signs, since a plain print of the second could give "-nan".
    const float rows[2][3] = {{NAN, 1.5f, 2}, {3, -NAN, 4}};
    LayerSaveAddFloatRow(0, 3, rows[0]);
    LayerSaveAddFloatRow(1, 3, rows[1]);
    LayerSaveComplete();
    const std::string text = ReadText(path);
    const std::string missing = c.headerText;
    EXPECT_EQ(HeaderValue(text, "NODATA_value"), missing) << text;
    EXPECT_NE(text.find("\n" + missing + " 1.500000 2.000000\n3.000000 " + missing + " 4.000000\n"),
              std::string::npos)
        << text;
    // The search also catches "-nan", which contains the same letters.
    EXPECT_EQ(text.find("nan"), std::string::npos);

    const GdalRaster raster = ReadWithGdal(path, "AAIGrid");
    ASSERT_TRUE(raster.opened) << "GDAL reads the file";
    EXPECT_EQ(raster.values[0], raster.noData);
    // Index 4 is row 1 * 3 columns + column 1, the second NaN.
    EXPECT_EQ(raster.values[4], raster.noData);
    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle) << "the engine reads the file";
    // The arguments are column, then row, and the engine reports a missing cell as NaN whatever
    // the file's no-data number is.
    EXPECT_TRUE(std::isnan(LayerGetPointDataXY(handle.get(), 0, 0)));
    EXPECT_TRUE(std::isnan(LayerGetPointDataXY(handle.get(), 1, 1)));
    EXPECT_EQ(LayerGetPointDataXY(handle.get(), 1, 0), 1.5f);
}

// The header number is formatted as a double, so 0.1f becomes 0.10000000149011612 there, and the
// NaN cells must repeat that long text although a float cell of 0.1f would be "0.100000".
INSTANTIATE_TEST_SUITE_P(Cases, AsciiGridNaN,
                         ::testing::Values(NaNCase{"NoDataMinus9999", -9999.0f, "-9999.000000"},
                                           NaNCase{"NoDataMinus32768", -32768.0f, "-32768.000000"},
                                           NaNCase{"NoDataNaN", NAN, "-9999.000000"},
                                           NaNCase{"NoDataTenth", 0.1f, "0.10000000149011612"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessella::test
