// Pictures of colour imagery: true-colour rasters, alpha and masks as
// transparency, composites of any three bands each stretched on its own,
// and the stretches users know.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// Builds a band's cells in row order. Each value is worked out from its index rather than added
// up, so fractional steps don't gather rounding error. A step of 0 gives a constant band and a
// negative one runs down: Ramp(8, 200, -20) ends at 60.
std::vector<double> Ramp(int count, double start, double step) {
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[i] = start + step * i;
    return values;
}

// GoogleTest builds a fresh fixture for each test, so no two tests share `dir`. Within one test
// Out() keeps naming the same file, so a picture must be read before the next render replaces it.
class RenderImagery : public ::testing::Test {
  protected:
    TempDir dir;
    std::string Out(const std::string& name = "out.png") { return dir.File(name); }
};

TEST_F(RenderImagery, TrueColourBytesAreTheColoursAndAlphaTheOpacity) {
    // Row y of the alpha band: 0, 128, 255.
    BandsFixture rgba;
    rgba.width = 4;
    rgba.height = 3;
    // Red climbs from 10 to 230 and green falls from 200 to 35, so the values stay inside 0..255
    // and no two cells share a colour.
    rgba.bands = {Ramp(12, 10, 20),
                  Ramp(12, 200, -15),
                  std::vector<double>(12, 7),
                  {0, 0, 0, 0, 128, 128, 128, 128, 255, 255, 255, 255}};
    rgba.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    // The three-band case is the same raster with the alpha dropped from both lists, which must
    // stay the same length because they pair up by index.
    BandsFixture rgb = rgba;
    rgb.bands.pop_back();
    rgb.interpretation.pop_back();
    struct Case {
        const char* name;
        BandsFixture fixture;
    };
    for (const Case& c : {Case{"rgb", rgb}, Case{"rgba", rgba}}) {
        const std::string raster = WriteBands(dir.File(std::string(c.name) + ".tif"), c.fixture);
        const ProgramResult run = Tessella({"render", raster, "-o", Out()});
        ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
        EXPECT_NE(run.out.find("composite"), std::string::npos) << run.out;
        // "only band 1" is the notice ThreeUnnamedBandsStayASingleBandPicture expects when no
        // composite is made. Its absence here shows that the band colours alone chose the
        // composite, without --bands.
        EXPECT_EQ(run.err.find("only band 1"), std::string::npos) << run.err;
        const Picture picture = ReadPicture(Out());
        ASSERT_EQ(picture.width, 4);
        for (int i = 0; i < 12; ++i) {
            const int opacity =
                c.fixture.bands.size() == 4 ? static_cast<int>(rgba.bands[3][i]) : 255;
            // Where alpha is 0 the colour is expected to be cleared too, not merely hidden.
            // Elsewhere the bytes must come through exactly: cell 5 is column 1 of row 1, so {110,
            // 125, 7, 128} with the alpha band and 255 as its last value without.
            const Rgba expected =
                opacity == 0 ? Rgba{0, 0, 0, 0} : Rgba{10 + 20 * i, 200 - 15 * i, 7, opacity};
            EXPECT_EQ(picture.At(i % 4, i / 4), expected) << c.name << " pixel " << i;
        }
    }
}

TEST_F(RenderImagery, AStretchAskedForSpreadsTrueColourBytesToo) {
    // Bytes are shown as they are only when no stretch is given: with
    // --stretch minmax each band's own lowest and highest reach 0 and 255.
    BandsFixture rgb;
    rgb.width = 4;
    rgb.height = 2;
    // Red runs 50..120, green 100..135 and blue falls 200..60. The three ranges differ, so a
    // single stretch shared by the bands could not bring each of them to both 0 and 255.
    rgb.bands = {Ramp(8, 50, 10), Ramp(8, 100, 5), Ramp(8, 200, -20)};
    rgb.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    const std::string raster = WriteBands(dir.File("dull.tif"), rgb);
    const ProgramResult run = Tessella({"render", raster, "-o", Out(), "--stretch", "minmax"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture picture = ReadPicture(Out());
    // The first cell holds the lowest red and green but the highest blue; the last cell, (3, 1),
    // is the reverse. The parentheses around Rgba keep the commas in its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(picture.At(0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(picture.At(3, 1), (Rgba{255, 255, 0, 255}));
}

TEST_F(RenderImagery, OnlyAlphaZeroIsMissing) {
    // Alpha 0, 1, 128, 255 by pairs of columns: the mask says missing,
    // valid, valid, valid; a single band keeps the valid cells opaque, a
    // composite takes the alpha as their opacity. Whole pictures and
    // previews (which sample columns 1, 3, 5, 7) alike.
    const double alphas[] = {0, 1, 128, 255};
    std::vector<double> alpha;
    // i % 8 is the column, and halving it picks the alpha: cell 13 lies in column 5, and 5 / 2 = 2
    // gives 128.
    for (int i = 0; i < 64; ++i)
        alpha.push_back(alphas[i % 8 / 2]);
    BandsFixture grey;
    grey.width = grey.height = 8;
    grey.bands = {Ramp(64, 0.5, 3.5), alpha};
    grey.interpretation = {GCI_GrayIndex, GCI_AlphaBand};
    BandsFixture colour = grey;
    colour.bands = {Ramp(64, 10, 3), Ramp(64, 200, -3), std::vector<double>(64, 7), alpha};
    colour.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    const struct {
        const char* name;
        BandsFixture fixture;
        // The opacity expected for each pair of columns, in the order of `alphas`.
        std::array<int, 4> opacity;
    } cases[] = {
        {"single band", grey, {0, 255, 255, 255}},
        {"composite", colour, {0, 1, 128, 255}},
    };
    for (const auto& c : cases) {
        const std::string raster = WriteBands(dir.File("alpha.tif"), c.fixture);
        // A width of 8 draws each cell; 4 makes a preview with one pixel for two columns.
        for (const char* width : {"8", "4"}) {
            const ProgramResult run = Tessella({"render", raster, "-o", Out(), "--width", width});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const Picture picture = ReadPicture(Out());
            // Taken from the picture that came out, so the same loop serves both widths: 1 for the
            // whole picture, 2 for the preview.
            const int step = 8 / picture.width;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    // At step 2 pixel x = 2 looks at column 5, whose pair is 2; at step 1 the half
                    // step is 0 and the column is x itself. Only opacity is compared, as the
                    // single band's colours depend on its stretch.
                    const int column = x * step + step / 2;
                    EXPECT_EQ(picture.At(x, y)[3], c.opacity[column / 2])
                        << c.name << " width " << width << " at " << x << "," << y;
                }
        }
    }
}

TEST_F(RenderImagery, ThreeUnnamedBandsStayASingleBandPicture) {
    // UInt16: GDAL names three Byte bands of a GeoTIFF red, green, blue.
    BandsFixture plain;
    plain.width = 4;
    plain.height = 2;
    plain.type = GDT_UInt16;
    plain.bands = {Ramp(8, 0, 1), Ramp(8, 0, 2), Ramp(8, 0, 3)};
    const std::string raster = WriteBands(dir.File("plain.tif"), plain);
    const ProgramResult run = Tessella({"render", raster, "-o", Out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Falling back to one band is not a failure: the exit code stays 0, and the notice goes to the
    // error stream while the normal output says nothing of a composite.
    EXPECT_EQ(run.out.find("composite"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("only band 1"), std::string::npos) << run.err;
}

TEST_F(RenderImagery, ASceneOfSixBandsAsFourThreeTwoEachStretchedOnItsOwn) {
    // 40 x 20 cells; band 4 runs 0..799, band 3 the same ranks over another
    // range, band 2 backwards. The 2-98 % cut spans sorted ranks 15 and 783.
    BandsFixture scene;
    scene.width = 40;
    scene.height = 20;
    scene.type = GDT_UInt16;
    // Bands 1, 5 and 6 are constant, so picking one of them by mistake could not produce the
    // changing levels checked below.
    scene.bands = {Ramp(800, 5, 0), Ramp(800, 3000, -1), Ramp(800, 1000, 2),
                   Ramp(800, 0, 1), Ramp(800, 9, 0),     Ramp(800, 9, 0)};
    const std::string raster = WriteBands(dir.File("scene.tif"), scene);
    struct Case {
        const char* stretch;
        // These are the percentages of the last rank, 799, rounded down: 2 % is 15.98, so 15, and
        // 98 % is 783.02, so 783; 10 % and 90 % give 79 and 719.
        int low, high;  // the ranks the span runs between
    };
    // The empty stretch stands for leaving the option out, and must give the same picture as
    // "2,98".
    for (const Case& c : {Case{"", 15, 783}, Case{"2,98", 15, 783}, Case{"minmax", 0, 799},
                          Case{"10,90", 79, 719}}) {
        std::vector<std::string> args = {"render", raster, "-o", Out(), "--bands", "4,3,2"};
        if (*c.stretch) args.insert(args.end(), {"--stretch", c.stretch});
        const ProgramResult run = Tessella(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Picture picture = ReadPicture(Out());
        ASSERT_EQ(picture.width, 40);
        // Working in ranks is enough because each band changes evenly from cell to cell, so its
        // start and step cancel out. Halves round up: with the span 15..783, rank 399 gives 127.5
        // and so 128. Ranks outside the span need the clamp, as rank 799 would come to about 260.
        auto level = [&](int rank) {
            const double v = (rank - c.low) * 255.0 / (c.high - c.low);
            return static_cast<int>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
        };
        // Probes both ends of the band, both ends of the span, the cells just inside it and the
        // middle, where a cut off by one rank or a missing clamp would show.
        for (int i : {0, c.low, c.low + 1, 399, c.high - 1, c.high, 799}) {
            const Rgba pixel = picture.At(i % 40, i / 40);
            // Band 2 runs backwards, so cell i holds its rank 799 - i and blue falls as red and
            // green rise.
            EXPECT_EQ(pixel, (Rgba{level(i), level(i), level(799 - i), 255}))
                << c.stretch << " pixel " << i;
        }
    }
}

TEST_F(RenderImagery, TheFilesMaskIsTransparent) {
    // A disk of radius 8 in a 21 x 21 true-colour raster.
    BandsFixture disk;
    disk.width = disk.height = 21;
    disk.bands = {std::vector<double>(441, 250), std::vector<double>(441, 120),
                  std::vector<double>(441, 30)};
    disk.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    // The mask is filled row by row, 255 for valid and 0 for missing. The centre is (10, 10) and
    // the rim counts as inside, so the disk reaches from column 2 to column 18.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            disk.mask.push_back((x - 10) * (x - 10) + (y - 10) * (y - 10) <= 64 ? 255 : 0);
    const std::string raster = WriteBands(dir.File("disk.tif"), disk);
    const ProgramResult run = Tessella({"render", raster, "-o", Out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture picture = ReadPicture(Out());
    ASSERT_EQ(picture.width, 21);
    int inside = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            const bool in = disk.mask[static_cast<std::size_t>(y) * 21 + x] != 0;
            inside += in;
            EXPECT_EQ(picture.At(x, y), (in ? Rgba{250, 120, 30, 255} : Rgba{0, 0, 0, 0}))
                << x << "," << y;
        }
    // Keeps the loop from passing on an almost empty disk; this one holds 197 cells.
    EXPECT_GT(inside, 150);
}

TEST_F(RenderImagery, BadBandsAndStretchesNameTheArgumentAndLeaveNothing) {
    BandsFixture scene;
    scene.width = 4;
    scene.height = 2;
    scene.bands = {Ramp(8, 0, 1), Ramp(8, 0, 2), Ramp(8, 0, 3)};
    const std::string raster = WriteBands(dir.File("scene.tif"), scene);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* named;
    };
    // Asking for band 9 of a three-band raster exits with 1. The cases that exit with 2 are wrong
    // in their wording or combination: too few bands, a band 0, both band options at once, no
    // deviations or no count of them, a span upside down, an unknown word.
    const Case cases[] = {
        {{"--bands", "1,2,9"}, 1, "--bands: the raster has no band 9"},
        {{"--bands", "1,2"}, 2, "--bands '1,2'"},
        {{"--bands", "0,1,2"}, 2, "--bands '0,1,2'"},
        {{"--bands", "1,2,3", "--band", "2"}, 2, "--band and --bands"},
        {{"--stretch", "stddev 0"}, 2, "--stretch 'stddev 0'"},
        {{"--stretch", "stddev"}, 2, "--stretch 'stddev'"},
        {{"--stretch", "98,2"}, 2, "--stretch '98,2'"},
        {{"--stretch", "maxmin"}, 2, "--stretch 'maxmin'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", raster, "-o", Out()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult run = Tessella(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.named << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        // Nothing removes the output between cases, so a picture left by one case would also fail
        // those after it.
        EXPECT_FALSE(std::filesystem::exists(Out())) << c.named;
    }
}

TEST_F(RenderImagery, StddevSpansTheMeanGiveOrTakeNDeviations) {
    // Values 0..799: mean 399.5, deviation 230.94; one deviation spans
    // 168.56..630.44.
    BandsFixture scene;
    scene.width = 40;
    scene.height = 20;
    scene.type = GDT_UInt16;
    scene.bands = {Ramp(800, 0, 1), Ramp(800, 0, 1), Ramp(800, 0, 1)};
    const std::string raster = WriteBands(dir.File("scene.tif"), scene);
    const ProgramResult run =
        Tessella({"render", raster, "-o", Out(), "--bands", "1,2,3", "--stretch", "stddev 1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture picture = ReadPicture(Out());
    const double low = 399.5 - 230.94, high = 399.5 + 230.94;
    // 168 and 169 lie either side of the span's lower end, 630 and 631 either side of its upper
    // end. Cell 399, just below the mean, comes to 127.
    for (int i : {0, 168, 169, 399, 630, 631, 799}) {
        const int expected = static_cast<int>(
            std::clamp(std::floor((i - low) * 255.0 / (high - low) + 0.5), 0.0, 255.0));
        // The deviation above is rounded to two decimals, so a level near a half may round the
        // other way; hence the tolerance of one.
        EXPECT_NEAR(picture.At(i % 40, i / 40)[0], expected, 1) << i;
    }
    // The ends lie far outside the span and must be clamped exactly, which the tolerance in the
    // loop would not prove.
    EXPECT_EQ(picture.At(0, 0)[0], 0);
    EXPECT_EQ(picture.At(39, 19)[0], 255);
}

}  // namespace
}  // namespace tessella::test

namespace tessella::test {
namespace {

// A Byte band of 32 grey levels that step across the map (an equal-area
// map scanned into levels) is a ramp; 20 Byte codes in patches stay classes.
TEST_F(RenderImagery, ByteLevelsThatRunLikeARampAreContinuous) {
    BandsFixture levels;
    levels.width = levels.height = 64;
    levels.interpretation = {GCI_GrayIndex};
    std::vector<double> ramp, patches;
    // Neighbouring cells of the ramp differ by 0 or 8. Patches are 8 cells wide and their codes
    // jump by 7 or 13 across and by 3 or 17 down, so they are flat inside with no steady climb
    // between them.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            ramp.push_back(8 * ((x + y) / 4));                         // 0, 8, ..., 248
            patches.push_back(10 + ((x / 8) * 7 + (y / 8) * 3) % 20);  // codes 10..29
        }
    struct Case {
        const char* name;
        std::vector<double> values;
        const char* kind;
    };
    for (const Case& c :
         {Case{"levels", ramp, "continuous"}, Case{"patches", patches, "classes"}}) {
        levels.bands = {c.values};
        const std::string raster = WriteBands(dir.File(std::string(c.name) + ".tif"), levels);
        const ProgramResult run = Tessella({"render", raster, "-o", Out()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The comma before and the colon after tie the match to the reported kind, not to the word
        // turning up elsewhere in the output.
        EXPECT_NE(run.out.find(std::string(", ") + c.kind + ":"), std::string::npos)
            << c.name << ": " << run.out;
    }
    // The loop's last picture was of the patches, so the ramp is put back and rendered again
    // before its pixels are read.
    levels.bands = {ramp};
    WriteBands(dir.File("levels.tif"), levels);
    ASSERT_EQ(Tessella({"render", dir.File("levels.tif"), "-o", Out()}).exitCode, 0);
    const Picture picture = ReadPicture(Out());
    EXPECT_EQ(picture.At(0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(picture.At(63, 63), (Rgba{255, 255, 255, 255}));
    const Rgba middle = picture.At(32, 31);  // level 120 of 0..248
    EXPECT_EQ(middle[0], middle[1]);
    // The level is stretched over the band's own range: 120 * 255 / 248 is 123 in whole numbers.
    EXPECT_NEAR(middle[0], 120 * 255 / 248, 1);
}

}  // namespace
}  // namespace tessella::test

namespace tessella::test {
namespace {

TEST_F(RenderImagery, ASingleBandsMaskIsTransparentInFullPicturesAndPreviews) {
    // A disk of radius 16 in 40 x 40 Float32 cells, without a no-data value.
    BandsFixture disk;
    disk.width = disk.height = 40;
    disk.type = GDT_Float32;
    disk.bands = {Ramp(1600, 0.5, 1)};
    // The disk covers columns and rows 4 to 36, which leaves masked cells along each side of the
    // raster.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            disk.mask.push_back((x - 20) * (x - 20) + (y - 20) * (y - 20) <= 256 ? 255 : 0);
    const std::string raster = WriteBands(dir.File("disk.tif"), disk);
    for (const char* width : {"40", "20"}) {
        const ProgramResult run = Tessella({"render", raster, "-o", Out(), "--width", width});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Picture picture = ReadPicture(Out());
        // 1 for the full picture and 2 for the preview, which therefore looks at odd columns and
        // rows only.
        const int step = 40 / picture.width;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                // The cell under the pixel's centre.
                const int cx = x * step + step / 2, cy = y * step + step / 2;
                // At width 20, pixel (10, 2) looks at cell (21, 5), whose squared distance 1 + 225
                // is within 256, so it is opaque; pixel (10, 1) looks at (21, 3), where 1 + 289 is
                // not, so it is transparent.
                const bool in = disk.mask[static_cast<std::size_t>(cy) * 40 + cx] != 0;
                EXPECT_EQ(picture.At(x, y)[3], in ? 255 : 0)
                    << "width " << width << " at " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace tessella::test
