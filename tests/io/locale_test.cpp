// A host that sets a decimal-comma locale changes nothing in the files the
// engine writes or in the headers it reads.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/float_grid_files.h"
#include "support/locale_scope.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// The same two ASCII grids are written under a decimal-comma locale and under the C locale and
// compared byte for byte, and a float grid header is parsed while the comma is in force. Both
// tests skip themselves where no such locale is installed.
const double kTransform[6] = {100.25, 0.5, 0, 230.75, 0, -0.5};

// An ASCII grid of float and integer rows, written with whatever locale is
// in force.
std::vector<uint8_t> WriteAsciiGrids(const TempDir& dir, const std::string& name) {
    const std::string floats = dir.File(name + "-values.asc");
    // The save functions take no handle, so the order of calls ties a row to its file: start, add
    // rows, complete. One LayerSaveComplete follows both saves, and both files must be finished by
    // then.
    EXPECT_TRUE(LayerStartFloatSave(2, floats.c_str(), nullptr, kTransform, 3, 1, -3.5f));
    const float row[3] = {1.5f, -0.125f, 1234567.875f};
    LayerSaveAddFloatRow(0, 3, row);
    const std::string ints = dir.File(name + "-codes.asc");
    EXPECT_TRUE(LayerStartClassifiedSave(2, ints.c_str(), nullptr, kTransform, 3, 1, -9999));
    // A million would reveal digit grouping. Code 255 stands for a missing cell and is written as
    // the no-data value -9999.
    const int32_t codes[3] = {1000000, 255, -42};
    LayerSaveAddIntRow(0, 3, codes);
    LayerSaveComplete();
    std::vector<uint8_t> bytes = ReadFile(floats);
    const std::vector<uint8_t> more = ReadFile(ints);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

TEST(DecimalCommaLocale, AsciiGridBytesAreThoseOfTheCLocale) {
    TempDir dir;
    std::vector<uint8_t> underComma;
    {
        DecimalCommaLocale locale;
        if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale installed";
        // Proves that the C library really prints a comma now; otherwise the comparison could pass
        // without testing anything.
        char probe[32];
        std::snprintf(probe, sizeof probe, "%f", 1.5);
        ASSERT_EQ(std::string(probe), "1,500000") << "the locale really bites in " << locale.name();
        underComma = WriteAsciiGrids(dir, "comma");
    }
    std::setlocale(LC_ALL, "C");
    const std::vector<uint8_t> underC = WriteAsciiGrids(dir, "c");
    EXPECT_EQ(underComma, underC);
    const std::string text(underC.begin(), underC.end());
    // yllcorner is the lower edge, one row of 0.5 below the top: 230.75 - 0.5 = 230.25.
    EXPECT_EQ(text,
              "ncols          3\nnrows          1\nxllcorner      100.250000\n"
              "yllcorner      230.250000\ncellsize       0.500000\nNODATA_value   -3.500000\n"
              "1.500000 -0.125000 1234567.875000\n"
              "ncols          3\nnrows          1\nxllcorner      100.250000\n"
              "yllcorner      230.250000\ncellsize       0.500000\nNODATA_value   -9999.000000\n"
              "1000000 -9999 -42\n");
}

TEST(DecimalCommaLocale, FloatGridHeaderParsesAsInTheCLocale) {
    TempDir dir;
    const std::string path =
        WriteFloatGrid(dir.path(), "grid",
                       "ncols 2\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.25\n"
                       "NODATA_value -3.5\n",
                       FloatCells({1, -3.5f, 2, 3}));
    // Set before the file is opened. A parser that followed this locale would stop at the point
    // and read 100.5 as 100.
    DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale installed";
    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle);
    double transform[6];
    GetLayerAffineTransform(handle.get(), transform);
    EXPECT_EQ(transform[0], 100.5);
    EXPECT_EQ(transform[1], 0.25);
    // The header gives the lower edge, so the top is two rows of 0.25 above -20.25, which is
    // -19.75.
    EXPECT_EQ(transform[3], double(2.0f * 0.25f + -20.25f));
    EXPECT_EQ(transform[5], -0.25);
    EXPECT_EQ(LayerGetNoData(handle.get()), -3.5f);
}

}  // namespace
}  // namespace tessella::test
