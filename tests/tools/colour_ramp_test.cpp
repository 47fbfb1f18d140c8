// Colour-relief text, named ramps and the picture rule, directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "maps/class_colours.h"
#include "maps/colour_ramp.h"
#include "maps/legend.h"
#include "maps/picture_choice.h"

namespace tessella::test {
namespace {

using namespace tessella::maps;

// Exercises the map-colouring code by direct calls, without running the program. Colour-relief
// text is parsed into a ramp, the ramp is sampled by value or spread over a 256-entry palette, and
// the palette is drawn as a legend strip. Beside that, a survey of cell values decides between
// class and continuous pictures, and class codes are matched to colours and names. The tests build
// their own input and share no state, so their order does not matter.
TEST(ColourRamp, ReadsColourReliefText) {
    ColourRamp ramp;
    std::string error;
    ASSERT_TRUE(
        ParseColourRamp("# heights\n\n-10 0 0 255\n50%,255,255,0\r\n1000:255:0:0:128\n"
                        "nv\t0 0 0 0\n",
                        "ramp.txt", ramp, error))
        << error;
    // The comment and the blank line give no stop, and the nv line goes to `missing`, which leaves
    // three. The size is asserted because the next lines index the stops.
    ASSERT_EQ(ramp.stops.size(), 3u);
    EXPECT_EQ(ramp.stops[0].value, -10);
    EXPECT_FALSE(ramp.stops[0].percent);
    EXPECT_TRUE(ramp.stops[1].percent);
    EXPECT_EQ(ramp.stops[1].value, 50);
    EXPECT_EQ(ramp.stops[2].colour, (Rgba{255, 0, 0, 128}));
    ASSERT_TRUE(ramp.missing.has_value());
    EXPECT_EQ(*ramp.missing, (Rgba{0, 0, 0, 0}));
    // 50 % of -10..1000 is 495: yellow there, halfway to red (alpha too) at 747.5.
    EXPECT_EQ(RampColour(ramp, 495, -10, 1000), (Rgba{255, 255, 0, 255}));
    // Halves round up: green is 255 / 2 = 127.5, giving 128, and alpha is (255 + 128) / 2 = 191.5,
    // giving 192.
    EXPECT_EQ(RampColour(ramp, 747.5, -10, 1000), (Rgba{255, 128, 0, 192}));
    // Values beyond either end take the colour of the end stop; nothing is extrapolated.
    EXPECT_EQ(RampColour(ramp, -50, -10, 1000), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(RampColour(ramp, 5000, -10, 1000), (Rgba{255, 0, 0, 128}));
}

TEST(ColourRamp, MalformedLinesAreNamedByNumber) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"0 0 0 0\n10 1 2\n", "f.txt:2: expected 'value R G B [A]'"},
        {"0 0 0 0\n\n# c\nten 1 2 3\n", "f.txt:4: value 'ten'"},
        {"0 0 0 256\n", "f.txt:1: colour channel '256'"},
        {"0 0 -1 0\n", "f.txt:1: colour channel '-1'"},
        {"5% 1 2 3 4 5\n", "f.txt:1: expected"},
        {"5 #12345\n", "f.txt:1: expected"},
        {"# nothing\n", "f.txt: no colour entries"},
    };
    for (const auto& c : cases) {
        ColourRamp ramp;
        std::string error;
        EXPECT_FALSE(ParseColourRamp(c.text, "f.txt", ramp, error)) << c.text;
        // rfind from position 0 can match only at the start, so `expected` is a prefix and the
        // rest of the message may change freely.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
}

TEST(ColourRamp, PaletteEntriesFollowTheDisplayIndex) {
    const ColourRamp grey = *NamedRamp("grey");
    const Palette palette = ContinuousPalette(grey, 100, 355);
    // Multiplying by 0x010101 copies k into the red, green and blue bytes: 127 gives 0x7F7F7F.
    for (int k : {0, 1, 127, 254, 255})
        EXPECT_EQ(palette.entries[k], static_cast<uint32_t>(k) * 0x010101u) << k;
    for (const std::string& name : RampNames())
        EXPECT_TRUE(NamedRamp(name).has_value()) << name;
    EXPECT_FALSE(NamedRamp("rainbow").has_value());
    const Palette viridis = ContinuousPalette(*NamedRamp("viridis"), 0, 1);
    // Entries are packed 0xRRGGBB: viridis starts at red 68, green 1, blue 84.
    EXPECT_EQ(viridis.entries[0], 0x440154u);
    EXPECT_EQ(viridis.entries[255], 0xFDE725u);
}

TEST(PictureChoice, WholeNumbersWithFewSmallCodesAreClasses) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Hands all the values to the survey as a single row, so these cases turn on the codes
    // themselves and have no neighbours below.
    auto survey = [](const std::vector<float>& values) {
        CodeSurvey s;
        s.Add(values.data(), values.size());
        return s;
    };
    std::vector<float> landCover = {11, 21, 22, 23, 41, 42, 43, 52, 71, 81, 82, 90, 95, nan};
    std::vector<float> thirtyTwo, thirtyThree, dem, fractional = {1.5f, 2, 3};
    // Codes 0, 30 up to 930. The 999 added below makes a 33rd, so the two cases stand on either
    // side of the limit on the count.
    for (int i = 0; i < 32; ++i)
        thirtyTwo.push_back(static_cast<float>(i * 30));
    thirtyThree = thirtyTwo;
    thirtyThree.push_back(999);
    // Ten whole numbers, 1200 to 1209: few enough to be classes, so it is their size that makes
    // them continuous.
    for (int i = 0; i < 10; ++i)
        dem.push_back(static_cast<float>(1200 + i));
    const struct {
        const char* name;
        std::vector<float> values;
        // The flags are set by position: a colour table, classes forced, continuous forced.
        // Reordering the fields would still compile but change what the cases test.
        PictureFacts facts;
        PictureKind kind;
    } cases[] = {
        {"land cover", landCover, {}, PictureKind::Classes},
        {"32 codes", thirtyTwo, {}, PictureKind::Classes},
        {"33 codes", thirtyThree, {}, PictureKind::Continuous},
        {"heights above 999", dem, {}, PictureKind::Continuous},
        {"fractions", fractional, {}, PictureKind::Continuous},
        {"fractions forced", fractional, {false, true, false}, PictureKind::Classes},
        {"land cover forced", landCover, {false, false, true}, PictureKind::Continuous},
        {"colour table", dem, {true, false, false}, PictureKind::Classes},
        {"nothing valid", {nan, -9999.0f}, {}, PictureKind::Continuous},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChoosePicture(c.facts, survey(c.values)).kind, c.kind) << c.name;
    const CodeSurvey cover = survey(landCover);
    // The list has 14 values; the NaN is not counted as a code.
    EXPECT_EQ(cover.Codes().size(), 13u);
    EXPECT_EQ(cover.Codes().front(), 11);
}

TEST(PictureChoice, NeighboursAlongRowsAndDownColumnsTellPatchesFromLevels) {
    // 32 x 32 pictures, row by row. Columns of unrelated codes (each row
    // alike) are patches only counting the neighbours below; a two-code
    // mask changes by one level wherever it changes and is still classes.
    const struct {
        const char* name;
        // In the columns case (x * 7) % 20 never repeats along a row but always repeats downwards,
        // so 992 of 1984 pairs are equal. In the cell-by-cell case no neighbours are equal, and
        // nine small codes still make a continuous picture.
        int (*code)(int x, int y);
        PictureKind kind;
    } cases[] = {
        {"columns of codes", [](int x, int) { return (x * 7) % 20; }, PictureKind::Classes},
        {"mask", [](int x, int y) { return x > 10 && y < 20 ? 1 : 0; }, PictureKind::Classes},
        {"levels down the columns", [](int, int y) { return y / 2; }, PictureKind::Continuous},
        {"cell by cell", [](int x, int y) { return (x * 5 + y * 3) % 9; }, PictureKind::Continuous},
    };
    for (const auto& c : cases) {
        CodeSurvey survey;
        std::vector<float> row(32);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x)
                row[x] = static_cast<float>(c.code(x, y));
            // One call is one row, and rows must come from top to bottom, since pairs down the
            // columns are counted across calls.
            survey.Add(row.data(), row.size());
        }
        // 31 pairs along each of 32 rows and 31 down each of 32 columns: 992 + 992 = 1984.
        EXPECT_EQ(survey.NeighbourPairs(), 2u * 31 * 32) << c.name;
        EXPECT_EQ(ChoosePicture({}, survey).kind, c.kind) << c.name;
    }
}

TEST(ClassColours, UserEntriesThenTheRastersTableThenBuiltIn) {
    RasterClasses raster;
    // Colours and names are indexed by class code; codes other than 5 and 7 are left without a
    // colour.
    raster.colours.resize(8);
    raster.colours[5] = Rgba{10, 20, 30, 255};
    raster.colours[7] = Rgba{40, 50, 60, 0};
    raster.names = {"", "", "", "", "", "Marsh", "", "Ice"};
    ColourRamp user;
    std::string error;
    ASSERT_TRUE(ParseColourRamp("7 1 2 3\n", "u.txt", user, error)) << error;
    // Code 300 lies past the end of both raster lists and must fall through to a built-in colour.
    const ClassColours classes({0, 5, 7, 300}, raster, &user);
    ASSERT_EQ(classes.entries().size(), 4u);
    EXPECT_EQ(classes.entries()[0].colour, BuiltInClassColour(0));  // code 0 has no entry
    EXPECT_EQ(classes.entries()[1].colour, (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(classes.entries()[1].name, "Marsh");
    EXPECT_EQ(classes.entries()[2].colour, (Rgba{1, 2, 3, 255}));  // the user's, over the table's
    EXPECT_EQ(classes.entries()[2].name, "Ice");
    // The built-in colour follows the position in the code list, here 3, not the code 300.
    EXPECT_EQ(classes.entries()[3].colour, BuiltInClassColour(3));
    // The table shares its index with ClassOf: code 5 is the second code, so class 2, and 10, 20,
    // 30 packs to 0x0A141E.
    EXPECT_EQ(classes.table()[2], 0x0A141E);
    EXPECT_EQ(classes.ClassOf(0.0f), 1);
    EXPECT_EQ(classes.ClassOf(300.0f), 4);
    // 255 marks a value that is no class; real classes count from 1 in the order of the codes.
    EXPECT_EQ(classes.ClassOf(6.0f), 255);  // not a code of the picture
    EXPECT_EQ(classes.ClassOf(5.5f), 255);
    EXPECT_EQ(classes.ClassOf(-9999.0f), 255);
    // Codes may be negative or fractional, and a value must equal one exactly; 0.5 is not drawn to
    // 0.25.
    const ClassColours fractions({-1.5, 0.25}, {}, nullptr);
    EXPECT_EQ(fractions.ClassOf(-1.5f), 1);
    EXPECT_EQ(fractions.ClassOf(0.25f), 2);
    EXPECT_EQ(fractions.ClassOf(0.5f), 255);
}

TEST(Legend, TheRampStripShowsThePaletteAndItsEnds) {
    const Palette palette = ContinuousPalette(*NamedRamp("viridis"), 0, 1);
    TextRenderer text(12);
    LegendImage legend = RampLegend(palette, -3.25, 1200, text);
    // The strip has one column for each of the 256 palette entries and a margin of 8 on either
    // side.
    ASSERT_EQ(legend.width, 256 + 16);
    for (int k : {0, 100, 255}) {
        const uint8_t* p =
            &legend.pixels[(static_cast<std::size_t>(10) * legend.width + 8 + k) * 4];
        // Pixels are stored blue, green, red, so the bytes are put together in reverse to compare
        // with 0xRRGGBB.
        EXPECT_EQ(static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0], palette.entries[k]) << k;
    }
    EXPECT_EQ(LegendNumber(-3.25), "-3.25");
    EXPECT_EQ(LegendNumber(1200), "1200");
    EXPECT_EQ(LegendNumber(0.1234567), "0.123457");
    EXPECT_EQ(LegendPath("/maps/dem.png"), "/maps/dem_legend.png");
    // Only the check of the written numbers needs a font; everything above has already run without
    // one.
    if (!text.Available()) GTEST_SKIP() << "no font at " << TextRenderer::FontPath();
    // The end values are written below the strip in dark ink.
    int dark = 0;
    // Counting starts at row 26, past the top margin of 8 and the 18 rows after it, so dark
    // palette colours in the strip are not taken for ink.
    for (int y = 8 + 18; y < legend.height; ++y)
        for (int x = 0; x < legend.width; ++x)
            dark += legend.pixels[(static_cast<std::size_t>(y) * legend.width + x) * 4] < 100;
    EXPECT_GT(dark, 20);
}

}  // namespace
}  // namespace tessella::test
