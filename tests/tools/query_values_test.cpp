// `tessella query` answers with the file's own value, as gdallocationinfo
// reads it, and with a class only where the values are class codes.
#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

using nlohmann::json;

// Runs the tessella program as a child process and judges its printed output. The first test
// writes 120 Float64 cells, asks for all of them in one run through stdin, and walks three outputs
// in step: plain values, one JSON object per line, and gdallocationinfo's values. The second
// writes four small rasters, gives two of them a colour table or category names through GDAL, and
// checks that a class shows up in the text, line and JSON answers for those two alone. Files must
// be written and closed before the program starts, since it reads them from disk.
constexpr int kWidth = 12;
constexpr int kHeight = 10;

// Rounds to 15 significant digits, the form the gdallocationinfo text is compared in. A double can
// need 17 digits to survive a round trip, so this is used only after the exact comparison.
std::string Text15(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// A Float64 band of reflectances with all their digits, as image_float.tif
// holds them: most are not float32 numbers.
TEST(QueryValues, AFloat64CellKeepsEveryDigit) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = kWidth;
    fixture.height = kHeight;
    fixture.type = GDT_Float64;
    // The term in i % 7 repeats, so the small step times i keeps all 120 values distinct and a
    // mix-up of cells shows. Float32 numbers near 0.26 lie about 3e-8 apart, so a value that
    // passed through float32 would lose its later digits.
    for (int i = 0; i < kWidth * kHeight; ++i)
        fixture.values.push_back(0.261339078459438 + i * 1.0000001e-7 + (i % 7) * 0.0123456789012);
    fixture.geoTransform = std::vector<double>{0, 1, 0, kHeight, 0, -1};
    const std::string path = WriteRaster(dir.File("image_float.tif"), fixture);

    std::string positions;
    // One "column row" pair per line, in the row-major order of fixture.values: i = 13 gives "1
    // 1". Line i of each output therefore answers for values[i].
    for (int i = 0; i < kWidth * kHeight; ++i)
        positions += std::to_string(i % kWidth) + " " + std::to_string(i / kWidth) + "\n";
    const ProgramResult ours =
        RunProgram(TESSELLA_CLI_PATH, {"query", path, "--cell", "-", "--valonly"}, positions);
    const ProgramResult objects =
        RunProgram(TESSELLA_CLI_PATH, {"query", path, "--cell", "-", "--json"}, positions);
    const ProgramResult gdal =
        RunProgram("/usr/bin/gdallocationinfo", {"-valonly", path}, positions);
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    ASSERT_EQ(gdal.exitCode, 0) << gdal.err;
    // One read position per output, because the same cell's line has a different length in each.
    std::size_t at = 0, gdalAt = 0, jsonAt = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const std::size_t end = ours.out.find('\n', at);
        const std::size_t gdalEnd = gdal.out.find('\n', gdalAt);
        const std::size_t jsonEnd = objects.out.find('\n', jsonAt);
        // A missing line has to end the test here: npos + 1 wraps to 0, and the next round would
        // read the output from its start again.
        ASSERT_NE(end, std::string::npos) << i;
        ASSERT_NE(gdalEnd, std::string::npos) << i;
        ASSERT_NE(jsonEnd, std::string::npos) << i;
        const std::string value = ours.out.substr(at, end - at);
        const double read = std::stod(value);
        // Exact on purpose: the printed text must parse back to the very double that was stored,
        // with no tolerance.
        EXPECT_EQ(read, fixture.values[i]) << "cell " << i << ": " << value;
        EXPECT_EQ(Text15(read), gdal.out.substr(gdalAt, gdalEnd - gdalAt)) << "cell " << i;
        EXPECT_EQ(json::parse(objects.out.substr(jsonAt, jsonEnd - jsonAt))["value"].get<double>(),
                  fixture.values[i])
            << "cell " << i;
        at = end + 1;
        gdalAt = gdalEnd + 1;
        jsonAt = jsonEnd + 1;
    }
}

// A height is no class code; a band that colours or names its values holds
// codes, and those get their class.
TEST(QueryValues, AClassOnlyWhereTheValuesAreCodes) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = fixture.height = 2;
    fixture.geoTransform = std::vector<double>{0, 1, 0, 2, 0, -1};
    fixture.values = {224.6, 224.6, 224.6, 224.6};
    const std::string geoid = WriteRaster(dir.File("geoid.tif"), fixture);
    // The fixture is reused, so the three Byte files start out with equal cells. Only what is
    // added to two of them below can make their answers differ.
    fixture.type = GDT_Byte;
    fixture.values = {3, 3, 3, 3};
    const std::string plainBytes = WriteRaster(dir.File("bytes.tif"), fixture);
    const std::string coloured = WriteRaster(dir.File("coloured.tif"), fixture);
    const std::string named = WriteRaster(dir.File("named.tif"), fixture);
    GDALAllRegister();
    for (const std::string& path : {coloured, named}) {
        GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        if (path == coloured) {
            GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
            const GDALColorEntry red = {255, 0, 0, 255};
            // Both ends of the ramp are red, so entries 0 to 3 are all filled and code 3 has a
            // colour. The band keeps its own copy of the table, which is why ours is destroyed.
            GDALCreateColorRamp(table, 0, &red, 3, &red);
            GDALSetRasterColorTable(band, table);
            GDALDestroyColorTable(table);
        } else {
            // A name's index is its code, so "wetland" belongs to 3; the null ends the list, as
            // GDAL expects.
            const char* names[] = {"", "", "", "wetland", nullptr};
            GDALSetRasterCategoryNames(band, const_cast<char**>(names));
        }
        // Closing writes the table or names to disk; until then the child process might not find
        // them.
        GDALClose(dataset);
    }
    const struct {
        std::string path;
        bool codes;
    } cases[] = {{geoid, false}, {plainBytes, false}, {coloured, true}, {named, true}};
    for (const auto& c : cases) {
        // Position 0.5 0.5 falls in column 0, row 1 (2 - 0.5 = 1.5). All four cells are equal, so
        // the answer does not hang on which one is hit.
        const ProgramResult text = RunProgram(TESSELLA_CLI_PATH, {"query", c.path, "0.5", "0.5"});
        const ProgramResult line =
            RunProgram(TESSELLA_CLI_PATH, {"query", c.path, "-"}, std::string("0.5 0.5\n"));
        const ProgramResult object =
            RunProgram(TESSELLA_CLI_PATH, {"query", c.path, "0.5", "0.5", "--json"});
        ASSERT_EQ(text.exitCode, 0) << c.path << ": " << text.err;
        const json j = json::parse(object.out);
        if (c.codes) {
            // The newline belongs to the pattern: without it, class 30 would match too.
            EXPECT_NE(text.out.find("class:         3\n"), std::string::npos) << text.out;
            EXPECT_NE(line.out.find(", class 3\n"), std::string::npos) << line.out;
            EXPECT_EQ(j["class"], 3) << c.path;
        } else {
            EXPECT_EQ(text.out.find("class"), std::string::npos) << text.out;
            EXPECT_EQ(line.out.find("class"), std::string::npos) << line.out;
            // The key must be present and null, not left out: operator[] on a const json cannot
            // add a missing one.
            EXPECT_TRUE(j["class"].is_null()) << c.path;
        }
    }
}

}  // namespace
}  // namespace tessella::test
