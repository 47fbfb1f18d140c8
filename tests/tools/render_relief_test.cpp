// Shaded relief: the hillshade alone against gdaldem's on the same grid
// (edges and cells beside gaps included), and laid under a ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Runs the command-line program on small synthetic rasters and compares the pictures it writes
// pixel by pixel. The reference is either gdaldem run on the same raster with matching options, or
// another picture from the program itself. Each test writes its raster into the fixture's
// directory, runs the programs, asserts their exit codes and only then reads the pictures, so a
// failed run is reported as such and not as a pixel mismatch. Tests needing gdaldem skip
// themselves when it is not at this path; the others run regardless.
constexpr const char* kGdaldem = "/usr/bin/gdaldem";

ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// Rolling hills over a tilted plane, 60 x 50 cells of 30 m, with a gap of
// missing cells inside.
std::string WriteHills(const std::string& path, bool withGap, double rowSpacing = 30) {
    RasterFixture dem;
    dem.width = 60;
    dem.height = 50;
    dem.noData = -32768;
    dem.geoTransform = std::vector<double>{500000, 30, 0, 4000000, 0, -rowSpacing};
    dem.projectionWkt = UtmWkt(33);
    for (int y = 0; y < dem.height; ++y)
        for (int x = 0; x < dem.width; ++x) {
            const bool gap = withGap && y >= 20 && y < 24 && x >= 30 && x < 35;
            dem.values.push_back(gap ? -32768
                                     : 200 * std::sin(x / 7.0) * std::cos(y / 9.0) + 3 * x +
                                           0.2 * (x - 30) * (x - 30));
        }
    return WriteRaster(path, dem);
}

// GoogleTest builds a new fixture object for each test, so tests may reuse file names such as
// hills.tif without sharing a directory object.
class RenderRelief : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(RenderRelief, TheHillshadeIsGdaldemsWithinOneLevelEdgesIncluded) {
    if (!std::filesystem::exists(kGdaldem)) GTEST_SKIP() << "no gdaldem";
    // Each case pairs the same settings in the two programs' spellings, so both lists must change
    // together.
    struct Case {
        std::vector<std::string> gdaldem, ours;
    };
    const Case cases[] = {
        {{}, {}},
        {{"-az", "100", "-alt", "30"}, {"--azimuth", "100", "--altitude", "30"}},
        {{"-z", "3", "-s", "2"}, {"--z-factor", "3", "--scale", "2"}},
        {{"-multidirectional"}, {"--multidirectional"}},
        {{"-multidirectional", "-z", "4", "-alt", "60"},
         {"--multidirectional", "--z-factor", "4", "--altitude", "60"}},
    };
    for (bool withGap : {false, true}) {
        const std::string dem = WriteHills(dir.File(withGap ? "gap.tif" : "hills.tif"), withGap);
        // The cases reuse reference.tif and ours.png. The exit code checks come before the reads,
        // so a failing run stops the test before an earlier case's picture could be compared.
        for (const Case& c : cases) {
            std::vector<std::string> reference = {"hillshade", "-q", "-compute_edges"};
            reference.insert(reference.end(), c.gdaldem.begin(), c.gdaldem.end());
            reference.insert(reference.end(), {dem, dir.File("reference.tif")});
            ASSERT_EQ(RunProgram(kGdaldem, reference).exitCode, 0);
            std::vector<std::string> args = {"render", dem, "-o", dir.File("ours.png"),
                                             "--hillshade"};
            args.insert(args.end(), c.ours.begin(), c.ours.end());
            const ProgramResult run = Tessella(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const Picture expected = ReadPicture(dir.File("reference.tif"));
            const Picture ours = ReadPicture(dir.File("ours.png"));
            ASSERT_EQ(ours.width, expected.width);
            ASSERT_EQ(ours.height, expected.height);
            int worst = 0, shaded = 0;
            for (int y = 0; y < ours.height; ++y)
                for (int x = 0; x < ours.width; ++x) {
                    const int level = expected.At(x, y)[0];  // 0: gdaldem's no-data
                    const Rgba pixel = ours.At(x, y);
                    // Transparency must match the gap exactly: alpha 0 where gdaldem has no data,
                    // 255 elsewhere, with nothing in between.
                    ASSERT_EQ(pixel[3], level == 0 ? 0 : 255) << x << "," << y;
                    if (level == 0) continue;
                    ++shaded;
                    worst = std::max(worst, std::abs(pixel[0] - level));
                    // A tolerance of one level absorbs rounding differences between the two
                    // programs. Being an EXPECT, it lets the loop go on and report every pixel
                    // that is off.
                    EXPECT_LE(std::abs(pixel[0] - level), 1)
                        << c.ours.size() << " options, gap " << withGap << " at " << x << "," << y;
                }
            EXPECT_LE(worst, 1);
            // 60 x 50 = 3000 cells, less the 20 in the gap. Without this count, pictures that were
            // blank in both programs would pass, since level 0 skips the comparison.
            EXPECT_EQ(shaded, withGap ? 2980 : 3000);
        }
    }
}

TEST_F(RenderRelief, CellsTallerOrShorterThanWideAreShadedAsGdaldemShadesThem) {
    // The slope down the columns is over the row spacing, across the rows
    // over the cell width: on 30 x 20 m cells they differ.
    if (!std::filesystem::exists(kGdaldem)) GTEST_SKIP() << "no gdaldem";
    const std::string dem = WriteHills(dir.File("oblong.tif"), false, 20);
    ASSERT_EQ(RunProgram(kGdaldem, {"hillshade", "-q", "-compute_edges", "-az", "0", dem,
                                    dir.File("reference.tif")})
                  .exitCode,
              0);
    const ProgramResult run =
        Tessella({"render", dem, "-o", dir.File("ours.png"), "--hillshade", "--azimuth", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture expected = ReadPicture(dir.File("reference.tif"));
    const Picture ours = ReadPicture(dir.File("ours.png"));
    ASSERT_EQ(ours.width, expected.width);
    ASSERT_EQ(ours.height, expected.height);
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            ASSERT_LE(std::abs(ours.At(x, y)[0] - expected.At(x, y)[0]), 1) << x << "," << y;
}

TEST_F(RenderRelief, APictureLargerThanTheRasterShadesEachPixelAsItsCell) {
    // Shaded after the cells were repeated, each repeated row and column would
    // read as a flat step and lay a lattice over the relief.
    const std::string dem = WriteHills(dir.File("hills.tif"), true);
    ASSERT_EQ(Tessella({"render", dem, "-o", dir.File("cells.png"), "--hillshade"}).exitCode, 0);
    const ProgramResult run =
        Tessella({"render", dem, "-o", dir.File("twice.png"), "--hillshade", "--width", "120"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture cells = ReadPicture(dir.File("cells.png"));
    const Picture twice = ReadPicture(dir.File("twice.png"));
    // Only the width is given, so the height has to follow the raster's proportions: 50 * 120 / 60
    // = 100.
    ASSERT_EQ(twice.width, 120);
    ASSERT_EQ(twice.height, 100);
    // Integer division maps each 2 x 2 block to one cell: pixels 0 and 1 to cell 0, 2 and 3 to
    // cell 1. The match is exact, gap included, as both pictures come from the same program.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(twice.At(x, y), cells.At(x / 2, y / 2)) << x << "," << y;
}

TEST_F(RenderRelief, ShadedReliefIsTheRampTimesTheShade) {
    const std::string dem = WriteHills(dir.File("hills.tif"), true);
    ASSERT_EQ(Tessella({"render", dem, "-o", dir.File("ramp.png"), "--ramp", "terrain"}).exitCode,
              0);
    ASSERT_EQ(Tessella({"render", dem, "-o", dir.File("shade.png"), "--hillshade"}).exitCode, 0);
    const ProgramResult run =
        Tessella({"render", dem, "-o", dir.File("relief.png"), "--ramp", "terrain", "--hillshade"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture ramp = ReadPicture(dir.File("ramp.png"));
    const Picture shade = ReadPicture(dir.File("shade.png"));
    const Picture relief = ReadPicture(dir.File("relief.png"));
    ASSERT_EQ(relief.width, 60);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
            const Rgba colour = ramp.At(x, y), pixel = relief.At(x, y);
            ASSERT_EQ(pixel[3], colour[3]) << x << "," << y;
            // Transparent pixels are compared by alpha alone, so their colour channels may hold
            // anything.
            for (int c = 0; c < 3 && pixel[3]; ++c)
                ASSERT_EQ(pixel[c], (colour[c] * shade.At(x, y)[0] + 127) / 255)
                    << x << "," << y << " channel " << c;
        }
}

TEST_F(RenderRelief, OutOfRangeParametersNameTheArgumentAndLeaveNothing) {
    const std::string dem = WriteHills(dir.File("hills.tif"), false);
    // Angles sit just outside their limits, and a zero factor, a negative scale and a non-number
    // are refused too. The second string must appear in the error output, quotes included.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--altitude", "91"}, "--altitude '91'"},     {{"--altitude", "-1"}, "--altitude '-1'"},
        {{"--azimuth", "361"}, "--azimuth '361'"},     {{"--z-factor", "0"}, "--z-factor '0'"},
        {{"--scale", "-111120"}, "--scale '-111120'"}, {{"--scale", "x"}, "--scale 'x'"},
    };
    for (const auto& [options, named] : cases) {
        std::vector<std::string> args = {"render", dem, "-o", dir.File("out.png"), "--hillshade"};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult run = Tessella(args);
        EXPECT_EQ(run.exitCode, 2) << named;
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        // The name is used by no successful run here, so an existing file could only come from a
        // refused one.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.png"))) << named;
    }
}

}  // namespace
}  // namespace tessella::test

namespace tessella::test {
namespace {

TEST_F(RenderRelief, ARasterInDegreesTakesTheScaleAsGdaldemDoes) {
    if (!std::filesystem::exists(kGdaldem)) GTEST_SKIP() << "no gdaldem";
    RasterFixture dem;
    dem.width = 40;
    dem.height = 30;
    // Cells are 0.001 degrees wide while heights run in the hundreds, so unscaled slopes are
    // enormously steep. With a scale of 111120 a cell counts as 0.001 * 111120, about 111 units.
    dem.geoTransform = std::vector<double>{10, 0.001, 0, 47, 0, -0.001};
    dem.projectionWkt = GeographicWkt();
    for (int y = 0; y < dem.height; ++y)
        for (int x = 0; x < dem.width; ++x)
            dem.values.push_back(800 + 40 * std::sin(x / 5.0) + 25 * std::cos(y / 4.0));
    const std::string raster = WriteRaster(dir.File("alps.tif"), dem);
    ASSERT_EQ(RunProgram(kGdaldem, {"hillshade", "-q", "-compute_edges", "-s", "111120", raster,
                                    dir.File("reference.tif")})
                  .exitCode,
              0);
    // Leaving out the scale is not an error: the run succeeds, but its error output must suggest
    // the value to pass.
    const ProgramResult plain =
        Tessella({"render", raster, "-o", dir.File("flat.png"), "--hillshade"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.err.find("--scale 111120"), std::string::npos) << plain.err;
    const ProgramResult scaled = Tessella(
        {"render", raster, "-o", dir.File("ours.png"), "--hillshade", "--scale", "111120"});
    ASSERT_EQ(scaled.exitCode, 0) << scaled.err;
    // Once the scale is given, the hint must disappear.
    EXPECT_EQ(scaled.err.find("--scale"), std::string::npos) << scaled.err;
    const Picture expected = ReadPicture(dir.File("reference.tif"));
    const Picture ours = ReadPicture(dir.File("ours.png"));
    ASSERT_EQ(ours.width, 40);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_LE(std::abs(ours.At(x, y)[0] - expected.At(x, y)[0]), 1) << x << "," << y;
}

}  // namespace
}  // namespace tessella::test
