// `tessella info` agrees with GDAL's own tools on the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella {
namespace {

// Searches the text with the pattern and converts its first capture group to a double, so each
// pattern passed in needs a group around the number.
double Field(const std::string& text, const std::string& pattern) {
    std::smatch match;
    // NaN is within no tolerance of anything, so a missing line fails EXPECT_NEAR even when both
    // outputs lack it.
    if (!std::regex_search(text, match, std::regex(pattern))) return NAN;
    return std::stod(match[1]);
}

TEST(CliInfo, MinimumAndMaximumMatchGdalinfo) {
    test::TempDir dir;
    test::RasterFixture fixture;
    fixture.width = 40;
    fixture.height = 30;
    // Every 37th cell, starting at cell 0, holds this value; counting those cells as data would
    // make the minimum -32768 instead of at least 100.
    fixture.noData = -32768;
    for (int i = 0; i < 40 * 30; ++i)
        fixture.values.push_back(i % 37 == 0 ? -32768.0 : 100.0 + 0.25 * ((i * 7919) % 4001));
    fixture.geoTransform = std::vector<double>{1000, 10, 0, 5000, 0, -10};
    fixture.projectionWkt = test::UtmWkt(31);
    const std::string path = test::WriteRaster(dir.File("dem.tif"), fixture);

    const auto ours = test::RunProgram(TESSELLA_CLI_PATH, {"info", path});
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const auto gdal = test::RunProgram("/usr/bin/gdalinfo", {"-mm", path});
    ASSERT_EQ(gdal.exitCode, 0) << gdal.err;
    // The outer parentheses delimit the raw string; the inner pair is the capture group that Field
    // reads.
    const std::string number = R"(([-+0-9.eE]+))";
    const double gdalMin = Field(gdal.out, "Computed Min/Max=" + number);
    // Steps over the minimum and the comma uncaptured, leaving the maximum as group 1.
    const double gdalMax = Field(gdal.out, "Computed Min/Max=[-+0-9.eE]+," + number);
    // The plus applies to the space before it, so any column padding matches.
    EXPECT_NEAR(Field(ours.out, "minimum: +" + number), gdalMin, 5e-4);
    EXPECT_NEAR(Field(ours.out, "maximum: +" + number), gdalMax, 5e-4);
    EXPECT_NE(ours.out.find("40 x 30"), std::string::npos);
    EXPECT_NE(ours.out.find("UTM zone 31N"), std::string::npos);
    EXPECT_NE(ours.out.find("EPSG:32631"), std::string::npos) << ours.out;
}

TEST(CliInfo, UnreadablePathFailsClearly) {
    test::TempDir dir;
    const auto run = test::RunProgram(TESSELLA_CLI_PATH, {"info", dir.File("none.tif")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("cannot open " + dir.File("none.tif") + " as a raster layer"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace tessella
