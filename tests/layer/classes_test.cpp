// Bins from values, the category list and colour tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "layer/disk_layer.h"
#include "support/built_layers.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

constexpr float kNoData = 5.0f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One cell of a one-row layer and what it must give. The bin and the category are listed apart
// because they part ways: 300 has bin 44 but category 300.
struct BinCase {
    const char* name;
    float value;
    uint8_t bin;
    int category;  // -1: no category
};

// The bin is the low byte of the value cut toward zero: 300 gives 300 - 256 = 44 and -3 gives 253.
// A category needs a whole part of 0 to 999, so 1000 has a bin, 1000 - 768 = 232, but no category,
// while -0.5 is cut to 0 and sets category 0. Missing values and those outside int32 get bin 0,
// which therefore does not tell a missing cell from a zero.
const BinCase kBinCases[] = {
    {"7.9", 7.9f, 7, 7},
    {"0.6", 0.6f, 0, 0},
    {"zero", 0.0f, 0, 0},
    {"-0.5", -0.5f, 0, 0},
    {"256", 256.0f, 0, 256},
    {"300", 300.0f, 44, 300},
    {"255.5", 255.5f, 255, 255},
    {"999.9", 999.9f, 231, 999},
    {"1000", 1000.0f, 232, -1},
    {"-1", -1.0f, 255, -1},
    {"-3", -3.0f, 253, -1},
    {"-9999 is missing", -9999.0f, 0, -1},
    {"noData is missing", kNoData, 0, -1},
    {"NaN is missing", kNaN, 0, -1},
    {"beyond int32", 3e9f, 0, -1},
    {"below int32", -3e9f, 0, -1},
    {"+infinity", kInf, 0, -1},
};

TEST(Classes, BinsAndCategoriesFollowTheWholePart) {
    std::vector<float> values;
    for (const BinCase& c : kBinCases)
        values.push_back(c.value);
    const int32_t width = static_cast<int32_t>(values.size());
    Handle layer = BuildValueLayer(width, 1, values, kNoData);
    LayerMarkClassifiedData(layer.get());
    const std::vector<uint8_t> bins = ReadAllBins(layer.get());

    // Filled with a value that is neither 0 nor 1, so an entry the call leaves unwritten fails the
    // check.
    std::vector<uint16_t> flags(1000, 0xFFFF);
    LayerGetCategories(layer.get(), flags.data());
    // 0.6, 0 and -0.5 all fall in category 0; the flag stays 1, as it marks presence and is not a
    // count.
    std::set<int> expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(bins[i], kBinCases[i].bin) << kBinCases[i].name;
        if (kBinCases[i].category >= 0 && kBinCases[i].category < 1000)
            expected.insert(kBinCases[i].category);
    }
    for (int k = 0; k < 1000; ++k)
        EXPECT_EQ(flags[k], expected.count(k) ? 1 : 0) << "category " << k;
}

TEST(Classes, NoDataCellGivesBinZeroBesideItsNeighbours) {
    // The 9 would give bin 9 and category 9 if it were not the layer's no-data value.
    Handle layer = BuildValueLayer(2, 2, {1, 2, 3, 9}, 9.0f);
    LayerMarkClassifiedData(layer.get());
    EXPECT_EQ(ReadAllBins(layer.get()), (std::vector<uint8_t>{1, 2, 3, 0}));
    uint16_t flags[1000];
    LayerGetCategories(layer.get(), flags);
    for (int k = 0; k < 1000; ++k)
        EXPECT_EQ(flags[k], (k >= 1 && k <= 3) ? 1 : 0) << k;
}

TEST(Classes, MarkingRaisesTheRevisionByOneAndLeavesThePadding) {
    // With a stride of 8 bytes the second row's cells lie at 8 to 12, so index 15 is its padding
    // and index 5 is the first row's.
    Handle layer = BuildValueLayer(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    DiskLayer* disk = layer->layer;
    disk->bins[5] = 0xAB;   // padding of row 0
    disk->bins[15] = 0xCD;  // padding of row 1
    EXPECT_EQ(disk->GetBinRevision(), 0);
    LayerMarkClassifiedData(layer.get());
    EXPECT_EQ(disk->GetBinRevision(), 1);
    // The values have not changed, yet the revision rises again: it counts refills, not
    // differences.
    LayerMarkClassifiedData(layer.get());
    EXPECT_EQ(disk->GetBinRevision(), 2);
    EXPECT_EQ(disk->bins[5], 0xAB);
    EXPECT_EQ(disk->bins[15], 0xCD);

    Handle empty = BuildValueLayer(3, 0, {});
    LayerMarkClassifiedData(empty.get());
    EXPECT_EQ(empty->layer->GetBinRevision(), 1) << "height 0 still counts a refill";
}

TEST(Classes, MarkingReplacesBinsTheHostSet) {
    Handle layer = BuildValueLayer(3, 1, {4, 5, 6});
    // None of these equals the bin its value gives, so a cell left unwritten would show.
    WriteAllBins(layer.get(), {200, 201, 202});
    LayerMarkClassifiedData(layer.get());
    EXPECT_EQ(ReadAllBins(layer.get()), (std::vector<uint8_t>{4, 5, 6}));
}

TEST(Classes, LayersWithoutValuesAreLeftAlone) {
    // Bins only: nothing to derive from, so bins and revision stay.
    Handle binsOnly(LayerCreateCombination());
    LayerRecreateBin(binsOnly.get(), nullptr, nullptr, 3, 1);
    WriteAllBins(binsOnly.get(), {7, 8, 9});
    LayerMarkClassifiedData(binsOnly.get());
    EXPECT_EQ(ReadAllBins(binsOnly.get()), (std::vector<uint8_t>{7, 8, 9}));
    // Neither writing the bins from outside nor marking without values raises the revision.
    EXPECT_EQ(binsOnly->layer->GetBinRevision(), 0);

    // Starting from 1 shows that the flags are cleared even when there is no value to read.
    std::vector<uint16_t> flags(1000, 1);
    LayerGetCategories(binsOnly.get(), flags.data());
    EXPECT_EQ(flags, std::vector<uint16_t>(1000, 0));

    Handle noLayer(LayerCreateCombination());
    LayerMarkClassifiedData(noLayer.get());
    LayerMarkClassifiedData(nullptr);
    flags.assign(1000, 1);
    LayerGetCategories(noLayer.get(), flags.data());
    EXPECT_EQ(flags, std::vector<uint16_t>(1000, 0));
    flags.assign(1000, 1);
    LayerGetCategories(nullptr, flags.data());
    EXPECT_EQ(flags, std::vector<uint16_t>(1000, 0));
    LayerGetCategories(noLayer.get(), nullptr);
}

struct ColourCase {
    int32_t count;
    int32_t colourCount;
    int32_t copied;  // entries 1..copied come from the given colours
};

TEST(Classes, SetColorsCopiesAtMostTenAndCountsFreely) {
    // Entry 0 is extra, so the colour count is the class count plus one, even for -4, which gives
    // -3. The colours copied stop at 10 and at 0: a count of 15 records 16 colours but fills only
    // entries 1 to 10.
    const ColourCase cases[] = {{3, 4, 3}, {12, 13, 10}, {15, 16, 10}, {0, 1, 0}, {-4, -3, 0}};
    int32_t given[15];
    for (int i = 0; i < 15; ++i)
        given[i] = 0x010101 * (i + 1);
    for (const ColourCase& c : cases) {
        Handle layer = BuildValueLayer(1, 1, {1});
        for (int i = 0; i < 12; ++i)
            layer->colours[i] = 0x700000 + i;  // earlier contents
        LayerSetColors(layer.get(), c.count, given);
        EXPECT_EQ(layer->colourCount, c.colourCount) << "count " << c.count;
        EXPECT_EQ(layer->layer->classCount, c.count) << "count " << c.count;
        EXPECT_EQ(layer->colours[0], 0xFFFFFF) << "count " << c.count;
        for (int i = 1; i < 12; ++i) {
            const int32_t expected = i <= c.copied ? given[i - 1] : 0x700000 + i;
            EXPECT_EQ(layer->colours[i], expected) << "count " << c.count << " entry " << i;
        }
    }
}

TEST(Classes, SetColorsWithoutALayerSetsOnlyTheHandle) {
    Handle handle(LayerCreateCombination());
    const int32_t given[2] = {0x123456, 0x654321};
    LayerSetColors(handle.get(), 2, given);
    EXPECT_EQ(handle->colourCount, 3);
    EXPECT_EQ(handle->colours[1], 0x123456);
    EXPECT_EQ(handle->colours[2], 0x654321);
    // Untouched by a count of 2, so this is the white a new handle starts with.
    EXPECT_EQ(handle->colours[3], 0xFFFFFF);
    // Colours absent: counts and entry 0 only.
    LayerSetColors(handle.get(), 5, nullptr);
    EXPECT_EQ(handle->colourCount, 6);
    EXPECT_EQ(handle->colours[1], 0x123456);
    LayerSetColors(nullptr, 3, given);
}

TEST(Classes, CategoricalFlagAndItsLooseFormAgree) {
    TempDir dir;
    RasterFixture whole;
    whole.width = 2;
    whole.height = 1;
    whole.values = {1, 2};
    RasterFixture fractional = whole;
    fractional.values = {1, 2.5};
    Handle opened(OpenDataLayer(WriteRaster(dir.File("whole.tif"), whole).c_str()));
    Handle openedFractional(
        OpenDataLayer(WriteRaster(dir.File("fraction.tif"), fractional).c_str()));
    // Whole numbers, yet 0 is expected: the flag comes from opening a raster and is not worked out
    // from the values when asked.
    Handle built = BuildValueLayer(2, 1, {1, 2});
    Handle empty(LayerCreateCombination());
    // A failed opening must stop here; its null handle would otherwise look like the absent one in
    // the table.
    ASSERT_TRUE(opened && openedFractional);
    const struct {
        const char* name;
        LayerHandle* handle;
        int32_t expected;
    } cases[] = {{"opened whole numbers", opened.get(), 1},
                 {"opened fractions", openedFractional.get(), 0},
                 {"built layer", built.get(), 0},
                 {"no layer", empty.get(), 0},
                 {"absent handle", nullptr, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(LayerIsCategorical(c.handle), c.expected) << c.name;
        EXPECT_EQ(LayerIsCategoricalLoose(c.handle), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tessella::test
