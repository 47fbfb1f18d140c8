// Classes or a continuous picture, on rasters like those people render: what
// the user asks for wins, the file's own word (a colour table, category
// names, a thematic attribute table) comes next, and otherwise only codes
// that lie in patches are painted as classes: a low-relief DEM in whole
// metres and a grey band of few levels are measurements.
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

constexpr const char* kGdaldem = "/usr/bin/gdaldem";

ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// The kind the program reports: "classes" or "continuous".
std::string KindOf(const ProgramResult& run) {
    for (const char* kind : {"classes", "continuous"})
        if (run.out.find(std::string(", ") + kind + ":") != std::string::npos) return kind;
    return "none in '" + run.out + "'";
}

// A low island in a sea of zeros, heights in whole metres (0..31) on cells of
// 3 arc-seconds: few distinct whole numbers, most neighbours equal, and
// where they differ, one metre apart.
std::string WriteIsland(const std::string& path) {
    RasterFixture dem;
    dem.width = dem.height = 120;
    dem.type = GDT_Int16;
    dem.geoTransform = std::vector<double>{-109.25, 1.0 / 1200, 0, 10.35, 0, -1.0 / 1200};
    dem.projectionWkt = GeographicWkt();
    for (int y = 0; y < dem.height; ++y)
        for (int x = 0; x < dem.width; ++x) {
            const double distance = std::hypot(x - 60.0, y - 55.0);
            const double height = 22 - 0.5 * distance + 2 * std::sin(x / 6.0) * std::cos(y / 7.0);
            dem.values.push_back(std::max(0.0, std::round(height)));
        }
    return WriteRaster(path, dem);
}

// 32 grey levels (0, 8, ..., 248) across a Byte band without a palette, the
// level wandering a few steps from cell to cell as a scanned picture's does.
std::string WriteGreyLevels(const std::string& path) {
    RasterFixture grey;
    grey.width = grey.height = 64;
    grey.type = GDT_Byte;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int noise = static_cast<int>((x * 7919 + y * 104729) % 5) - 2;
            grey.values.push_back(8 * std::clamp((x + y) / 4 + noise, 0, 31));
        }
    return WriteRaster(path, grey);
}

// Land cover: 20 codes in blocks of 8 x 8 cells, no colour table.
std::string WriteLandCover(const std::string& path) {
    RasterFixture cover;
    cover.width = cover.height = 64;
    cover.type = GDT_Byte;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            cover.values.push_back(10 + ((x / 8) * 7 + (y / 8) * 3) % 20);
    return WriteRaster(path, cover);
}

class RenderChoice : public ::testing::Test {
  protected:
    TempDir dir;
    std::string Out() const { return dir.File("out.png"); }
};

TEST_F(RenderChoice, MeasurementsInFewWholeLevelsAreContinuousAndCodesInPatchesClasses) {
    const struct {
        const char* name;
        std::string raster;
        const char* kind;
    } cases[] = {
        {"low-relief DEM", WriteIsland(dir.File("island.tif")), "continuous"},
        {"32-level Byte", WriteGreyLevels(dir.File("grey.tif")), "continuous"},
        {"land cover", WriteLandCover(dir.File("cover.tif")), "classes"},
    };
    for (const auto& c : cases) {
        const ProgramResult run = Tessella({"render", c.raster, "-o", Out()});
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        EXPECT_EQ(KindOf(run), c.kind) << c.name;
    }
    // The default picture of the grey band is grey; a ramp asked for paints it.
    ASSERT_EQ(Tessella({"render", dir.File("grey.tif"), "-o", dir.File("grey.png")}).exitCode, 0);
    const Picture grey = ReadPicture(dir.File("grey.png"));
    ASSERT_EQ(Tessella({"render", dir.File("grey.tif"), "-o", dir.File("viridis.png"), "--ramp",
                        "viridis"})
                  .exitCode,
              0);
    const Picture viridis = ReadPicture(dir.File("viridis.png"));
    EXPECT_EQ(grey.At(0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(viridis.At(0, 0), (Rgba{0x44, 0x01, 0x54, 255}));
    EXPECT_EQ(viridis.At(63, 63), (Rgba{0xFD, 0xE7, 0x25, 255}));
}

TEST_F(RenderChoice, AnOptionOnlyAContinuousPictureHasAsksForOne) {
    const std::string cover = WriteLandCover(dir.File("cover.tif"));
    const std::vector<std::string> options[] = {{"--hillshade"},
                                                {"--ramp", "viridis"},
                                                {"--stretch", "2,98"},
                                                {"--range", "0,100"},
                                                {"--azimuth", "200"}};
    for (const auto& option : options) {
        std::vector<std::string> args = {"render", cover, "-o", Out()};
        args.insert(args.end(), option.begin(), option.end());
        const ProgramResult run = Tessella(args);
        ASSERT_EQ(run.exitCode, 0) << option[0] << "\n" << run.err;
        EXPECT_EQ(KindOf(run), "continuous") << option[0];
    }
    // --classes said outright still wins, and says what it leaves out.
    const ProgramResult forced =
        Tessella({"render", cover, "-o", Out(), "--classes", "--ramp", "viridis"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(KindOf(forced), "classes");
    EXPECT_NE(forced.err.find("--ramp has no effect"), std::string::npos) << forced.err;
    // Under --classes the relief shades the classes, without a word.
    const ProgramResult shaded =
        Tessella({"render", cover, "-o", Out(), "--classes", "--hillshade"});
    ASSERT_EQ(shaded.exitCode, 0) << shaded.err;
    EXPECT_EQ(KindOf(shaded), "classes");
    EXPECT_EQ(shaded.err.find("no effect"), std::string::npos) << shaded.err;
}

TEST_F(RenderChoice, TheLowReliefDemIsShadedAsGdaldemShadesIt) {
    // Painted as classes, every pixel took a class colour instead of its shade.
    if (!std::filesystem::exists(kGdaldem)) GTEST_SKIP() << "no gdaldem";
    const std::string dem = WriteIsland(dir.File("island.tif"));
    ASSERT_EQ(RunProgram(kGdaldem, {"hillshade", "-q", "-compute_edges", "-s", "111120", dem,
                                    dir.File("reference.tif")})
                  .exitCode,
              0);
    const ProgramResult run =
        Tessella({"render", dem, "-o", Out(), "--hillshade", "--scale", "111120"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture expected = ReadPicture(dir.File("reference.tif"));
    const Picture ours = ReadPicture(Out());
    ASSERT_EQ(ours.width, expected.width);
    ASSERT_EQ(ours.height, expected.height);
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x) {
            const Rgba pixel = ours.At(x, y);
            ASSERT_EQ(pixel[0], pixel[1]) << x << "," << y;
            ASSERT_LE(std::abs(pixel[0] - expected.At(x, y)[0]), 1) << x << "," << y;
        }
}

// Codes 0..3 cycled so that no two neighbours are equal: only the file's
// own word can make them classes. The band's extra XML goes into a VRT.
std::string WriteDeclared(const TempDir& dir, const std::string& name, const std::string& extra) {
    RasterFixture codes;
    codes.width = 32;
    codes.height = 16;
    codes.type = GDT_Int16;
    for (int i = 0; i < 32 * 16; ++i)
        codes.values.push_back((i + i / 32) % 4);
    WriteRaster(dir.File(name + ".tif"), codes);
    WriteText(dir.File(name + ".vrt"),
              "<VRTDataset rasterXSize=\"32\" rasterYSize=\"16\">\n"
              " <VRTRasterBand dataType=\"Int16\" band=\"1\">\n" +
                  extra + "  <SimpleSource><SourceFilename relativeToVRT=\"1\">" + name +
                  ".tif</SourceFilename><SourceBand>1</SourceBand></SimpleSource>\n"
                  " </VRTRasterBand>\n</VRTDataset>\n");
    return dir.File(name + ".vrt");
}

std::string AttributeTable(const char* type) {
    return std::string("  <GDALRasterAttributeTable tableType=\"") + type +
           "\">\n"
           "   <FieldDefn "
           "index=\"0\"><Name>Value</Name><Type>0</Type><Usage>5</Usage></FieldDefn>\n"
           "   <FieldDefn "
           "index=\"1\"><Name>Class</Name><Type>2</Type><Usage>2</Usage></FieldDefn>\n"
           "   <Row index=\"0\"><F>0</F><F>Water</F></Row>\n"
           "   <Row index=\"1\"><F>1</F><F>Urban</F></Row>\n"
           "   <Row index=\"2\"><F>2</F><F>Forest</F></Row>\n"
           "   <Row index=\"3\"><F>3</F><F>Crops</F></Row>\n"
           "  </GDALRasterAttributeTable>\n";
}

TEST_F(RenderChoice, WhatTheFileSaysOfItsClassesIsTaken) {
    const std::string names =
        "  <CategoryNames><Category>Water</Category><Category>Urban</Category>"
        "<Category>Forest</Category><Category>Crops</Category></CategoryNames>\n";
    const std::string palette =
        "  <ColorInterp>Palette</ColorInterp>\n  <ColorTable>\n"
        "   <Entry c1=\"0\" c2=\"0\" c3=\"200\" c4=\"255\"/><Entry c1=\"200\" c2=\"30\" "
        "c3=\"30\" c4=\"255\"/>\n   <Entry c1=\"30\" c2=\"160\" c3=\"40\" c4=\"255\"/><Entry "
        "c1=\"220\" c2=\"200\" c3=\"40\" c4=\"255\"/>\n  </ColorTable>\n";
    const struct {
        const char* name;
        std::string extra;
        const char* kind;
    } cases[] = {
        {"nothing said", "", "continuous"},
        {"palette and names", palette + names, "classes"},
        {"names", names, "classes"},
        {"thematic table", AttributeTable("thematic"), "classes"},
        {"athematic table", AttributeTable("athematic"), "continuous"},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string raster =
            WriteDeclared(dir, "declared" + std::to_string(index++), c.extra);
        const ProgramResult run = Tessella({"render", raster, "-o", Out()});
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        EXPECT_EQ(KindOf(run), c.kind) << c.name << ": " << run.out;
    }
    // The palette's colours are the picture's: code 2 is green.
    const std::string paletted = WriteDeclared(dir, "paletted", palette + names);
    ASSERT_EQ(Tessella({"render", paletted, "-o", Out()}).exitCode, 0);
    EXPECT_EQ(ReadPicture(Out()).At(2, 0), (Rgba{30, 160, 40, 255}));
}

}  // namespace
}  // namespace tessella::test
