// `tessella convert` into a GeoTIFF keeps the missing cells of its input
// missing, in GDAL's eyes too, with the input's type and no-data value;
// saving a layer onto the file it came from does not damage it, and the
// program refuses to convert a file onto itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gdal_readback.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// The mean GDAL's statistics give: cells equal to the band no-data value
// and NaN cells are left out.
double GdalMean(const GdalRaster& raster) {
    double sum = 0;
    int count = 0;
    for (double v : raster.values) {
        if (std::isnan(v) || (raster.hasNoData && v == raster.noData)) continue;
        sum += v;
        ++count;
    }
    return count ? sum / count : NAN;
}

TEST(ConvertMissingCells, Int16DemKeepsItsMeanAndSurvivesConversionOntoItself) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 6;
    fixture.height = 2;
    fixture.type = GDT_Int16;
    fixture.values = {348, -32768, 350, -32768, 346, -32768, -32768, 348, -32768, 352, -32768, 344};
    fixture.noData = -32768;
    fixture.geoTransform = std::vector<double>{500000, 30, 0, 4650000, 0, -30};
    fixture.projectionWkt = UtmWkt(33);
    const std::string input = WriteRaster(dir.File("elev.tif"), fixture);
    const double mean = GdalMean(ReadWithGdal(input, "GTiff"));
    ASSERT_EQ(mean, 348.0);

    const std::string output = dir.File("e.tif");
    const ProgramResult run = RunProgram(TESSELLA_CLI_PATH, {"convert", input, output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const GdalRaster converted = ReadWithGdal(output, "GTiff");
    ASSERT_TRUE(converted.opened);
    EXPECT_EQ(converted.type, GDT_Int16);
    EXPECT_EQ(converted.noData, -32768.0);
    EXPECT_EQ(GdalMean(converted), mean);

    const std::vector<uint8_t> before = ReadFile(output);
    const ProgramResult again = RunProgram(TESSELLA_CLI_PATH, {"convert", output, output});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_NE(again.err.find("never replaces its input"), std::string::npos) << again.err;
    EXPECT_EQ(ReadFile(output), before) << "a refused conversion changed its input";

    // The engine's own save (Float32, no-data -128) onto the file it opened.
    const std::string saved = dir.File("saved.tif");
    {
        Handle layer(OpenDataLayer(input.c_str()));
        ASSERT_TRUE(layer) << GetLastFailure();
        ASSERT_EQ(SaveLayer(layer.get(), saved.c_str(), 1), 1) << GetLastFailure();
    }
    const std::vector<uint8_t> firstSave = ReadFile(saved);
    {
        Handle layer(OpenDataLayer(saved.c_str()));
        ASSERT_TRUE(layer) << GetLastFailure();
        ASSERT_EQ(SaveLayer(layer.get(), saved.c_str(), 1), 1) << GetLastFailure();
    }
    EXPECT_EQ(GdalMean(ReadWithGdal(saved, "GTiff")), mean);
    EXPECT_EQ(ReadFile(saved), firstSave) << "the layer saved onto its own file is the same file";
}

}  // namespace
}  // namespace tessella::test
