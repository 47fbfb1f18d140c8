// Colour-relief text, named ramps and the picture rule, directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/colour_ramp.h"
#include "render/picture_choice.h"

namespace tessella::test {
namespace {

using namespace tessella::cli;

TEST(ColourRamp, ReadsColourReliefText) {
    ColourRamp ramp;
    std::string error;
    ASSERT_TRUE(
        ParseColourRamp("# heights\n\n-10 0 0 255\n50%,255,255,0\r\n1000:255:0:0:128\n"
                        "nv\t0 0 0 0\n",
                        "ramp.txt", ramp, error))
        << error;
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
    EXPECT_EQ(RampColour(ramp, 747.5, -10, 1000), (Rgba{255, 128, 0, 192}));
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
        {"# nothing\n", "f.txt: no colour entries"},
    };
    for (const auto& c : cases) {
        ColourRamp ramp;
        std::string error;
        EXPECT_FALSE(ParseColourRamp(c.text, "f.txt", ramp, error)) << c.text;
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
}

TEST(ColourRamp, PaletteEntriesFollowTheDisplayIndex) {
    const ColourRamp grey = *NamedRamp("grey");
    const Palette palette = ContinuousPalette(grey, 100, 355);
    for (int k : {0, 1, 127, 254, 255})
        EXPECT_EQ(palette.entries[k], static_cast<uint32_t>(k) * 0x010101u) << k;
    for (const std::string& name : RampNames())
        EXPECT_TRUE(NamedRamp(name).has_value()) << name;
    EXPECT_FALSE(NamedRamp("rainbow").has_value());
    const Palette viridis = ContinuousPalette(*NamedRamp("viridis"), 0, 1);
    EXPECT_EQ(viridis.entries[0], 0x440154u);
    EXPECT_EQ(viridis.entries[255], 0xFDE725u);
}

TEST(PictureChoice, WholeNumbersWithFewSmallCodesAreClasses) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto survey = [](const std::vector<float>& values) {
        CodeSurvey s;
        s.Add(values.data(), values.size());
        return s;
    };
    std::vector<float> landCover = {11, 21, 22, 23, 41, 42, 43, 52, 71, 81, 82, 90, 95, nan};
    std::vector<float> thirtyTwo, thirtyThree, dem, fractional = {1.5f, 2, 3};
    for (int i = 0; i < 32; ++i)
        thirtyTwo.push_back(static_cast<float>(i * 30));
    thirtyThree = thirtyTwo;
    thirtyThree.push_back(999);
    for (int i = 0; i < 10; ++i)
        dem.push_back(static_cast<float>(1200 + i));
    const struct {
        const char* name;
        std::vector<float> values;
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
    EXPECT_EQ(cover.Codes().size(), 13u);
    EXPECT_EQ(cover.Codes().front(), 11);
}

}  // namespace
}  // namespace tessella::test
