// The render and overlay commands, run as a user runs them: real GeoTIFFs,
// real shapefile overlays, pictures read back through GDAL.
#include <gtest/gtest.h>

#include <gdal.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"

namespace tessella::test {
namespace {

using Rgb = std::array<int, 3>;

// Runs the render and overlay commands through a shell and compares exit codes, printed text and
// pixels with values worked out from the input. The fixture writes an elevation raster, a class
// raster on the same grid and a road line for each test. Tessella runs a command line built with
// Quote, and ReadPng turns the resulting picture into this row-by-row pixel array. At does not
// check its arguments, so tests assert the picture's size before they look at pixels.
struct Png {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A file that cannot be opened gives a 0 x 0 picture instead of an error, which the callers' size
// checks then catch. Only the first three bands are read, so transparency is not seen here; with
// fewer than three bands the pixels stay black.
Png ReadPng(const std::string& path) {
    GDALAllRegister();
    Png png;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) return png;
    png.width = GDALGetRasterXSize(dataset);
    png.height = GDALGetRasterYSize(dataset);
    png.pixels.resize(static_cast<std::size_t>(png.width) * png.height);
    std::vector<uint8_t> band(png.pixels.size());
    for (int b = 0; b < 3 && GDALGetRasterCount(dataset) >= 3; ++b) {
        // GDAL counts bands from 1, hence b + 1. Each band is read whole into one buffer and then
        // spread over the pixels' b-th component.
        if (GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Read, 0, 0, png.width, png.height,
                         band.data(), png.width, png.height, GDT_Byte, 0, 0) != CE_None)
            break;
        for (std::size_t i = 0; i < band.size(); ++i)
            png.pixels[i][b] = band[i];
    }
    GDALClose(dataset);
    return png;
}

struct CommandRun {
    int status;
    std::string output;
};

// Standard error is merged into the output, so failed checks can print the program's message. The
// status stays -1 if the shell cannot be started or the command does not exit normally.
CommandRun Tessella(const std::string& arguments) {
    const std::string command = std::string("'") + TESSELLA_CLI_PATH + "' " + arguments + " 2>&1";
    CommandRun run{-1, {}};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    // The output is read to its end before pclose, so the program never writes into a closed pipe.
    // Lines longer than the buffer arrive in pieces and are joined again.
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Keeps the shell from splitting or expanding the argument. The path itself must not contain a
// single quote.
std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

Rgb GreyOf(int g) {
    return {g, g, g};
}

// The program's default ramp: black to white over the layer's range.
int RampLevel(float scaled) {
    // The level is truncated, not rounded: cell 1 of the elevation raster is 13.7 / 424.7 of the
    // range, times 255 is 8.2, so grey 8.
    return scaled <= 0.0f ? 0 : scaled >= 1.0f ? 255 : static_cast<int>(scaled * 255.0f);
}

class RenderCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // 8 x 4 elevation-like values over UTM, one no-data cell.
        RasterFixture fixture;
        fixture.width = 8;
        fixture.height = 4;
        // Values run from 100 to 524.7 row by row. Index 10, overwritten below, is column 2 of row
        // 1.
        for (int i = 0; i < 32; ++i)
            fixture.values.push_back(100.0 + 13.7 * i);
        fixture.values[10] = -1.0;
        fixture.noData = -1.0;
        // The top left corner is (400000, 5000000) and cells are 10 units wide, so row 1 spans y
        // 4999990 down to 4999980 and its middle is 4999985.
        fixture.geoTransform = std::vector<double>{400000, 10, 0, 5000000, 0, -10};
        fixture.projectionWkt = UtmWkt(32);
        elevation = WriteRaster(dir.File("elevation.tif"), fixture);
        values = fixture.values;

        // Copying the elevation fixture keeps size, position and projection equal, so the class
        // raster can serve as a mask cell for cell. The copied values must be cleared before new
        // ones are appended.
        RasterFixture classes = fixture;
        classes.type = GDT_Byte;
        classes.noData.reset();
        classes.values.clear();
        // The width of 8 is a multiple of 4, so every row reads 1 2 3 4 1 2 3 4 and column x holds
        // class 1 + x % 4.
        for (int i = 0; i < 32; ++i)
            classes.values.push_back(1 + i % 4);
        classesPath = WriteRaster(dir.File("classes.tif"), classes);

        // A line along the middle of row 1 from column 0 to column 7.
        roads =
            WriteVector(dir.File("roads.shp"), "ESRI Shapefile",
                        {{"roads", {}, {}, {{"LINESTRING (400005 4999985, 400075 4999985)", {}}}}});
    }
    TempDir dir;
    std::string elevation, classesPath, roads;
    // The elevation values as written, with the no-data cell as -1, from which tests work out
    // expected colours.
    std::vector<double> values;
};

TEST_F(RenderCommand, GreyPictureFollowsTheRampUnderTheOverlay) {
    const std::string out = dir.File("map.png");
    const CommandRun run = Tessella("render " + Quote(elevation) + " -o " + Quote(out) +
                                    " --overlay " + Quote(roads + "=#FF0000"));
    ASSERT_EQ(run.status, 0) << run.output;
    const Png png = ReadPng(out);
    ASSERT_EQ(png.width, 8);
    ASSERT_EQ(png.height, 4);
    // The ends of the ramp are the smallest and largest valid values; the -1 of the no-data cell
    // does not count. The sums are done in float because a level close to a whole number could
    // truncate differently in double.
    const float low = 100.0f, high = static_cast<float>(100.0 + 13.7 * 31);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            Rgb expected;
            if (y == 1 && x < 7)
                expected = {255, 0, 0};  // the line, its end pixel excluded
            else if (y * 8 + x == 10)
                expected = GreyOf(0);  // missing: transparent, no colour
            else
                expected =
                    GreyOf(RampLevel((static_cast<float>(values[y * 8 + x]) - low) / (high - low)));
            EXPECT_EQ(png.At(x, y), expected) << x << "," << y;
        }
}

TEST_F(RenderCommand, WidthResamplesByCellCentres) {
    const std::string out = dir.File("small.png");
    ASSERT_EQ(Tessella("render " + Quote(elevation) + " -o " + Quote(out) + " --width 4").status,
              0);
    const Png png = ReadPng(out);
    ASSERT_EQ(png.width, 4);
    ASSERT_EQ(png.height, 2);
    // The full-size picture serves as the reference, so this test depends only on which cell is
    // picked and not on the ramp.
    const Png full = [&] {
        const std::string whole = dir.File("whole.png");
        Tessella("render " + Quote(elevation) + " -o " + Quote(whole));
        return ReadPng(whole);
    }();
    // Half the width makes each pixel span two cells. The centre of pixel x lies at 2 * (x + 0.5)
    // = 2x + 1, so pixel 1 shows column 3; rows work the same way.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(png.At(x, y), full.At(2 * x + 1, 2 * y + 1)) << x << "," << y;
}

TEST_F(RenderCommand, ClassesInColourWithColourFileMaskAndHighlight) {
    // Contains a comment and an empty line, which the reader has to skip. Classes 3 and 4 are left
    // out, so they take built-in colours.
    WriteText(dir.File("colours.txt"), "# class colours\n1 16 32 48\n\n2 64 80 96\n");
    const std::string out = dir.File("classes.png");
    const CommandRun run =
        Tessella("render " + Quote(classesPath) + " -o " + Quote(out) + " --colours " +
                 Quote(dir.File("colours.txt")) + " --highlight 2,3" + " --mask " +
                 Quote(classesPath + "=2") + " --mask " + Quote(classesPath + "=1"));
    ASSERT_EQ(run.status, 0) << run.output;
    const Png png = ReadPng(out);
    ASSERT_EQ(png.width, 8);
    // Mask: class 1 only (the last --mask given). Class 1 is highlighted out
    // (washed), classes 2..4 are masked.
    auto wash = [](int c) { return c + 3 * (255 - c) / 4; };
    // Washing moves each component three quarters of the way to white in integer arithmetic: 16
    // becomes 16 + 717 / 4 = 195, 32 becomes 199 and 48 becomes 203.
    EXPECT_EQ(png.At(0, 0), (Rgb{wash(0x10), wash(0x20), wash(0x30)}));
    // Masked cells show a flat grey of 240, even where their class is in the highlight list, as
    // classes 2 and 3 are.
    EXPECT_EQ(png.At(1, 0), GreyOf(240));
    EXPECT_EQ(png.At(2, 0), GreyOf(240));

    const std::string plain = dir.File("plain.png");
    ASSERT_EQ(Tessella("render " + Quote(classesPath) + " -o " + Quote(plain) + " --colours " +
                       Quote(dir.File("colours.txt")) + " --highlight 2")
                  .status,
              0);
    const Png colours = ReadPng(plain);
    EXPECT_EQ(colours.At(0, 0), (Rgb{wash(0x10), wash(0x20), wash(0x30)}));
    EXPECT_EQ(colours.At(1, 0), (Rgb{0x40, 0x50, 0x60}));  // highlighted: full colour
    EXPECT_NE(colours.At(2, 0), colours.At(3, 0));         // built-in colours differ

    // Forcing classes on a raster that has few codes paints the same picture.
    const std::string binned = dir.File("binned.png");
    ASSERT_EQ(Tessella("render " + Quote(classesPath) + " --classes -o " + Quote(binned) +
                       " --colours " + Quote(dir.File("colours.txt")) + " --highlight 2")
                  .status,
              0);
    EXPECT_EQ(ReadPng(binned).pixels, colours.pixels);
}

TEST_F(RenderCommand, BadInputFailsWithoutWritingAPicture) {
    const std::string out = dir.File("never.png");
    WriteText(dir.File("bad-colours.txt"), "1 red\n");
    // Status 2 stands for a command line that is itself wrong, such as a missing or malformed
    // option value; status 1 for a well-formed one whose files cannot be opened or used.
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"render " + Quote(dir.File("missing.tif")) + " -o " + Quote(out), 1},
        {"render " + Quote(elevation), 2},
        {"render " + Quote(elevation) + " -o " + Quote(out) + " --width 0", 2},
        {"render " + Quote(elevation) + " -o " + Quote(out) + " --width", 2},
        {"render " + Quote(elevation) + " -o " + Quote(out) + " --highlight 1,,2", 2},
        {"render " + Quote(elevation) + " -o " + Quote(out) + " --mask " + Quote(classesPath), 2},
        {"render " + Quote(elevation) + " -o " + Quote(out) + " --overlay " +
             Quote(dir.File("none.shp")),
         1},
        {"render " + Quote(elevation) + " -o " + Quote(out) + " --colours " +
             Quote(dir.File("bad-colours.txt")),
         1},
        {"overlay " + Quote(dir.File("none.shp")), 1},
        {"overlay", 2},
    };
    for (const auto& c : cases) {
        const CommandRun run = Tessella(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        // All cases share one output path, so a picture left by one case would make the later ones
        // fail too.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
    }
}

TEST_F(RenderCommand, OverlayListsPointsAndPaths) {
    // The first list names the numeric field and the second the text field, and each point gives
    // its values in that order. 1500 must be printed without decimals while 20.5 keeps its own.
    const std::string towns = WriteVector(dir.File("towns.shp"), "ESRI Shapefile",
                                          {{"towns",
                                            {"people"},
                                            {"label"},
                                            {{"POINT (400010 4999990)", {"1500", "Upton"}},
                                             {"POINT (400020 4999980)", {"20.5", "Downby"}}}}});
    CommandRun run = Tessella("overlay " + Quote(towns) + " --value people --name label");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("points: 2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("x 400010  y 4999990  value 1500  name \"Upton\""), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("value 20.5  name \"Downby\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("paths: 0"), std::string::npos) << run.output;

    // The same command on a line layer: one path with both its vertices.
    run = Tessella("overlay " + Quote(roads));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("paths: 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("path 0: 2 vertices"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tessella::test
