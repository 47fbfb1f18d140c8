// Range, histogram, mask restriction, rescaling and the whole-number test.
#include "layer/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/layer_maker.h"

namespace tessella {
namespace {

using test::MakeValueLayer;

// 1 when every valid value is whole: what an opening decides from its scan.
uint8_t WholeNumbers(const DiskLayer& layer) {
    // Missing cells take no part in the scan, so a fraction in one of them does not matter, and a
    // layer without a single valid value counts as whole.
    return ScanValidValues(layer).fractional ? 0 : 1;
}
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bits of a float, so that -0 and +0 (and NaNs) are told apart.
uint32_t BitsOf(float value) {
    uint32_t bits;
    // Copying the bytes is the defined way to see the bits of a float; reading it through an
    // integer pointer would break the aliasing rules.
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A bin is listed once for each cell it counted, so one comparison checks both positions and
// counts. {0, 127} means one cell in each of those two bins and none elsewhere.
std::vector<int> NonEmptyBins(const DiskLayer& layer) {
    std::vector<int> bins;
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < layer.histogram[i]; ++k)
            bins.push_back(i);
    return bins;
}

// The bin is (v - min) * 128 / (max - min), rounded down. The value 2 gives 128 / 3 = 42.67 and so
// bin 42, and 3 gives 85.33 and so bin 85. The maximum gives exactly 128, one past the end, and is
// held at 127.
TEST(Statistics, RangeAndBinsOfOneToFour) {
    auto layer = MakeValueLayer(4, 1, {1, 2, 3, 4}, 0.0f);
    ASSERT_TRUE(ComputeStatistics(*layer, CurrentMask{}));
    EXPECT_EQ(layer->minValue, 1.0f);
    EXPECT_EQ(layer->maxValue, 4.0f);
    EXPECT_EQ(NonEmptyBins(*layer), (std::vector<int>{0, 42, 85, 127}));
}

// With equal extremes the bin formula is 0 / 0, which is NaN, and a result that is not finite goes
// to bin 0. The distribution then has all its weight, 1.0, in its first entry.
TEST(Statistics, EqualValuesFallInBinZero) {
    auto layer = MakeValueLayer(3, 2, {5, 5, 5, 5, 5, 5}, 0.0f);
    ComputeStatistics(*layer, CurrentMask{});
    EXPECT_EQ(layer->minValue, 5.0f);
    EXPECT_EQ(layer->maxValue, 5.0f);
    EXPECT_EQ(layer->histogram[0], 6);
    float distribution[128];
    ComputeDistribution(*layer, distribution);
    EXPECT_EQ(distribution[0], 1.0f);
    for (int i = 1; i < 128; ++i)
        EXPECT_EQ(distribution[i], 0.0f) << "entry " << i;
}

TEST(Statistics, MissingCellsAreNeverCounted) {
    // noData, NaN and -9999 are all missing; the valid cells decide the range.
    auto allMissing = MakeValueLayer(3, 1, {-9999.0f, kNaN, 7.0f}, 7.0f);
    // With no valid cell there is no first value to start from, so the range is reported as 0 and
    // 0 and the histogram stays empty.
    ComputeStatistics(*allMissing, CurrentMask{});
    EXPECT_EQ(allMissing->minValue, 0.0f);
    EXPECT_EQ(allMissing->maxValue, 0.0f);
    EXPECT_TRUE(NonEmptyBins(*allMissing).empty());

    // If any missing cell were counted, the minimum would drop to 7 or -9999, and the values 10
    // and 20 would no longer sit in the first and last bins.
    auto mixed = MakeValueLayer(5, 1, {-9999.0f, 10.0f, kNaN, 7.0f, 20.0f}, 7.0f);
    ComputeStatistics(*mixed, CurrentMask{});
    EXPECT_EQ(mixed->minValue, 10.0f);
    EXPECT_EQ(mixed->maxValue, 20.0f);
    EXPECT_EQ(NonEmptyBins(*mixed), (std::vector<int>{0, 127}));
}

TEST(Statistics, OverflowingArithmeticFallsInBinZero) {
    // (v - min) * 128 overflows float32 for the largest value: its bin is 0.
    auto layer = MakeValueLayer(3, 1, {-3e38f, 0.0f, 3e38f}, 1.0f);
    // The range itself also overflows to infinity. The lowest value gives 0 / infinity, which is
    // 0, and the other two give infinity / infinity, which is NaN. All three therefore land in bin
    // 0.
    ComputeStatistics(*layer, CurrentMask{});
    EXPECT_EQ(layer->histogram[0], 3);
}

// Each mask cell covers 2 x 2 layer cells. Only the upper-left one is set, which leaves the values
// 1, 2, 5 and 6: a range of 1 to 6 and four counted cells.
TEST(Statistics, MaskIsStretchedOverTheLayer) {
    std::vector<float> values(16);
    for (int i = 0; i < 16; ++i)
        values[i] = static_cast<float>(i + 1);
    auto layer = MakeValueLayer(4, 4, values, -1.0f);
    uint8_t maskBytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};  // 2 x 2, stride 4
    CurrentMask mask;
    mask.maskBytes = maskBytes;
    mask.maskCols = 2;
    mask.maskRows = 2;
    mask.maskStride = 4;

    struct Case {
        const char* name;
        uint8_t mode;
        bool present;
        float lo, hi;
        int counted;
    } cases[] = {
        {"mode on: upper-left 2 x 2 cells only", 1, true, 1.0f, 6.0f, 4},
        {"mode off: every valid cell", 0, true, 1.0f, 16.0f, 16},
        {"mode on without a mask: every valid cell", 1, false, 1.0f, 16.0f, 16},
    };
    // The three cases reuse one layer, so each run has to replace the earlier results. A histogram
    // that was not cleared would hold 20 cells after the second case instead of 16.
    for (const Case& c : cases) {
        mask.maskMode = c.mode;
        mask.maskBytes = c.present ? maskBytes : nullptr;
        ComputeStatistics(*layer, mask);
        int counted = 0;
        for (int count : layer->histogram)
            counted += count;
        EXPECT_EQ(layer->minValue, c.lo) << c.name;
        EXPECT_EQ(layer->maxValue, c.hi) << c.name;
        EXPECT_EQ(counted, c.counted) << c.name;
    }
}

// Values are moved to the range 0 to 1 by subtracting the low end and scaling by the span: 2, 4, 6
// become 0, 0.5, 1. When all values are equal the span is 0, and they become 0 instead of being
// divided by it.
TEST(Statistics, NormalizeRescalesAllButMinus128AndNaN) {
    struct Case {
        const char* name;
        std::vector<float> in, out;
    } cases[] = {
        {"-128 is skipped", {2, 4, 6, -128}, {0, 0.5f, 1, -128}},
        {"-9999 takes part", {1, -4999, -9999}, {1, 0.5f, 0}},
        {"all equal become 0", {7, 7, 7}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The no-data value is 1, which is also the first cell of the second case. That cell still
        // becomes 1 as the high end, so rescaling takes in the declared no-data value, unlike the
        // statistics.
        auto layer = MakeValueLayer(static_cast<int32_t>(c.in.size()), 1, c.in, 1.0f);
        NormalizeValues(*layer);
        for (std::size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(layer->rows[0][i], c.out[i]) << c.name << ", cell " << i;
    }
    // NaN neither sets the low end nor is rewritten. The 3 is then the only value taking part, so
    // it becomes 0.
    auto withNaN = MakeValueLayer(2, 1, {kNaN, 3.0f}, 0.0f);
    NormalizeValues(*withNaN);
    EXPECT_TRUE(std::isnan(withNaN->rows[0][0]));
    EXPECT_EQ(withNaN->rows[0][1], 0.0f);
}

// From 2^23 = 8388608 upwards a float32 has no bits left for a fraction, so every finite value
// there is whole, and 8388607.5 is the largest that is not. Infinities count as not whole. So does
// 1e-40, which must not be treated as zero.
TEST(Statistics, WholeNumberRules) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float noData;
        uint8_t categorical;
    } cases[] = {
        {"whole numbers", {1.0f, 2.0f, -3.0f}, 0.5f, 1},
        {"one fraction", {1.0f, 2.5f, 3.0f}, 0.0f, 0},
        {"fraction equal to noData", {1.0f, 2.5f, 3.0f}, 2.5f, 1},
        {"positive infinity", {1.0f, kInf}, 0.0f, 0},
        {"all missing", {kNaN, -9999.0f, 4.0f}, 4.0f, 1},
        // Rows long enough for the lane-group path.
        {"fraction in a lane group", {1, 2, 3, 4.5f, 5, 6, 7, 8}, 0.0f, 0},
        {"fraction in the tail", {1, 2, 3, 4, 5, 6, 7, 8, 9.25f}, 0.0f, 0},
        {"just below 2^23", {8388607.5f, 1, 2, 3}, 0.0f, 0},
        {"large whole numbers", {8388608.0f, 1e20f, -3e38f, -0.0f}, 0.5f, 1},
        {"infinity in a lane group", {1, 2, -kInf, 3}, 0.0f, 0},
        {"subnormal", {1, 2, 1e-40f, 3}, 0.0f, 0},
        {"missing fractions in a lane group", {2.5f, kNaN, -9999.0f, 3, 4}, 2.5f, 1},
    };
    for (const Case& c : cases) {
        auto layer = MakeValueLayer(static_cast<int32_t>(c.values.size()), 1, c.values, c.noData);
        EXPECT_EQ(WholeNumbers(*layer), c.categorical) << c.name;
    }
}

}  // namespace
}  // namespace tessella

namespace tessella {
namespace {

// The sequential definition, cell by cell, as the reference for the
// vectorised pass: first counted cell sets both, strict comparisons after.
void ReferenceStatistics(const DiskLayer& layer, float& lo, float& hi, int32_t (&histogram)[128]) {
    // The range starts from the first counted cell and not from 0, which would wrongly become an
    // extreme for all-positive or all-negative data. With strict comparisons a later zero of the
    // other sign does not replace an earlier one.
    bool first = true;
    lo = hi = 0.0f;
    for (int32_t r = 0; r < layer.height; ++r)
        for (int32_t c = 0; c < layer.width; ++c) {
            const float v = layer.rows[r][c];
            if (!IsValidValue(v, layer.noData)) continue;
            if (first) {
                lo = hi = v;
                first = false;
            } else if (v < lo) {
                lo = v;
            } else if (v > hi) {
                hi = v;
            }
        }
    // The bins depend on both extremes, so they can only be filled in a second walk, once the
    // range is final.
    std::fill(histogram, histogram + 128, 0);
    for (int32_t r = 0; r < layer.height; ++r)
        for (int32_t c = 0; c < layer.width; ++c) {
            const float v = layer.rows[r][c];
            if (!IsValidValue(v, layer.noData)) continue;
            // The multiplication comes before the division, all in float32. Another order can
            // round differently and move a value into the next bin, and the histograms are
            // compared exactly.
            const float t = ((v - lo) * 128.0f) / (hi - lo);
            int bin = 0;
            // NaN and infinity must be caught before the conversion, since turning them into an
            // int is undefined; such cells stay in bin 0.
            if (std::isfinite(t))
                bin = static_cast<int>(std::max(0.0f, std::min(127.0f, std::floor(t))));
            ++histogram[bin];
        }
}

TEST(Statistics, MatchesTheSequentialDefinitionBitForBit) {
    const float specials[] = {0.0f, -0.0f, kNaN, -9999.0f, 3.0f, kInf, -kInf, 1e-30f, -2.5f};
    // The seed is fixed, so every run tests the same rasters, and a failing trial number can be
    // reproduced.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // Widths run from 0 to 13, which covers empty rows, rows too short for a lane group, and rows
    // with a tail after one. About two values in three are special ones. Where signs are flipped,
    // -9999 is left alone, because 9999 would be a valid value and dominate the range.
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t width = static_cast<int32_t>(next() % 14);
        const int32_t height = 1 + static_cast<int32_t>(next() % 3);
        std::vector<float> values(static_cast<std::size_t>(width) * height);
        for (float& v : values)
            v = next() % 3 ? specials[next() % 9]
                           : static_cast<float>(next() % 2000) / 7.0f - 100.0f;
        // Exclude infinities in half the trials so ordinary ranges get covered too.
        if (trial % 2)
            for (float& v : values)
                if (std::isinf(v)) v = 1.0f;
        // And no negative value in a third, so that a zero is often the minimum.
        if (trial % 3 == 0)
            for (float& v : values)
                if (v < 0.0f && v != -9999.0f) v = -v;
        // The no-data value 3 is also one of the specials, so declared missing cells turn up often
        // among the valid ones.
        auto layer = MakeValueLayer(width, height, values, 3.0f);
        ComputeStatistics(*layer, CurrentMask{});
        float lo, hi;
        int32_t histogram[128];
        ReferenceStatistics(*layer, lo, hi, histogram);
        EXPECT_EQ(BitsOf(layer->minValue), BitsOf(lo)) << "minimum, trial " << trial;
        EXPECT_EQ(BitsOf(layer->maxValue), BitsOf(hi)) << "maximum, trial " << trial;
        EXPECT_TRUE(std::equal(histogram, histogram + 128, layer->histogram)) << "trial " << trial;

        // The masked walk, with every cell inside, counts the same.
        std::vector<uint8_t> inside(static_cast<std::size_t>(PaddedStride(width)) * height, 1);
        // The mask has the size of the layer and is 1 everywhere, so it excludes nothing but still
        // sends the computation through its masked route. Its rows use the padded stride, for
        // which the vector was sized.
        CurrentMask mask;
        mask.maskBytes = inside.data();
        mask.maskCols = width;
        mask.maskRows = height;
        mask.maskStride = PaddedStride(width);
        mask.maskMode = 1;
        ComputeStatistics(*layer, mask);
        EXPECT_EQ(BitsOf(layer->minValue), BitsOf(lo)) << "masked minimum, trial " << trial;
        EXPECT_EQ(BitsOf(layer->maxValue), BitsOf(hi)) << "masked maximum, trial " << trial;
        EXPECT_TRUE(std::equal(histogram, histogram + 128, layer->histogram))
            << "masked, trial " << trial;
    }
}

}  // namespace
}  // namespace tessella

namespace tessella {
namespace {

// The rescaling cell by cell in float64, as the reference for the lane path.
void ReferenceNormalize(std::vector<float>& values) {
    // Here the statistics' validity test does not apply: only -128 and NaN are left out, so -9999
    // can become the low end.
    bool first = true;
    double lo = 0, hi = 0;
    for (float v : values) {
        if (v == -128.0f || v != v) continue;
        if (first) {
            lo = hi = v;
            first = false;
        } else if (v < lo) {
            lo = v;
        } else if (v > hi) {
            hi = v;
        }
    }
    // If no value takes part there is no range to scale by, and the values stay as they are.
    if (first) return;
    // The factor is rounded to float32 and widened again before use. Keeping it in full float64
    // would change last bits in the results, which are compared bit for bit. Equal extremes use a
    // factor of 1, which avoids dividing by zero; the subtraction already makes those values 0.
    const double s = lo == hi ? 1.0 : static_cast<double>(static_cast<float>(1.0 / (hi - lo)));
    for (float& v : values)
        if (v != -128.0f && v == v) v = static_cast<float>((static_cast<double>(v) - lo) * s);
}

// The no-data value is 0, and zeros are among the specials, so the test also covers declared
// no-data cells being rescaled like ordinary ones.
TEST(Statistics, NormalizeMatchesTheSequentialDefinitionBitForBit) {
    const float specials[] = {0.0f, -0.0f, kNaN, -128.0f, -9999.0f, 3.0f, 1e-30f, 7.25f};
    uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t width = static_cast<int32_t>(next() % 14);
        std::vector<float> values(width);
        for (float& v : values)
            v = next() % 3 ? specials[next() % 8]
                           : static_cast<float>(next() % 5000) / 3.0f - 800.0f;
        // No negative value (-9999 takes part here) in a third: zeros become the low end.
        if (trial % 3 == 0)
            for (float& v : values)
                if (v < 0.0f && v != -128.0f) v = -v;
        auto layer = MakeValueLayer(width, 1, values, 0.0f);
        NormalizeValues(*layer);
        // The reference rewrites the vector in place, so the layer has to be built from it first;
        // otherwise already rescaled values would be rescaled again.
        ReferenceNormalize(values);
        for (int32_t c = 0; c < width; ++c) {
            EXPECT_EQ(BitsOf(layer->rows[0][c]), BitsOf(values[c]))
                << "trial " << trial << ", cell " << c;
        }
    }
}

}  // namespace
}  // namespace tessella

namespace tessella {
namespace {

// The first zero met decides the sign of a zero extreme, wherever the lanes
// put it.
TEST(Statistics, TheFirstZeroSetsTheSignOfAZeroExtreme) {
    // The -0 at index 1 comes before the +0 at index 4. In groups of four these sit in lanes 1 and
    // 0, so merging the lanes in lane order would meet the later zero first and give the wrong
    // sign.
    auto minusFirst = MakeValueLayer(8, 1, {5, -0.0f, 5, 5, 0.0f, 5, 5, 5}, 1.0f);
    ComputeStatistics(*minusFirst, CurrentMask{});
    EXPECT_EQ(BitsOf(minusFirst->minValue), BitsOf(-0.0f));
    // The mirrored case checks the maximum: here +0 comes first and must win over the later -0.
    auto plusFirst = MakeValueLayer(8, 1, {-5, 0.0f, -5, -5, -0.0f, -5, -5, -5}, 1.0f);
    ComputeStatistics(*plusFirst, CurrentMask{});
    EXPECT_EQ(BitsOf(plusFirst->maxValue), BitsOf(0.0f));

    // Rescaling subtracts the low end: -0 - (-0) is +0, -0 - (+0) would be -0.
    auto rescaled = MakeValueLayer(8, 1, {5, -0.0f, 5, 5, 0.0f, 5, 5, 5}, 1.0f);
    NormalizeValues(*rescaled);
    EXPECT_EQ(BitsOf(rescaled->rows[0][1]), BitsOf(0.0f));
    // The factor for a span of 5 is 0.2 rounded to float32, yet rounding the product to float32
    // brings the high end to exactly 1.
    EXPECT_EQ(rescaled->rows[0][0], 1.0f);
}

}  // namespace
}  // namespace tessella

namespace tessella {
namespace {

// Mean and squared deviations in long double, two passes.
void ReferenceMoments(const std::vector<float>& values, float noData, long double& mean,
                      long double& squares) {
    // The mean is finished before any deviation is taken. Subtracting it from each value keeps the
    // squares small, whereas summing raw squares near 1e14 and correcting afterwards would lose
    // the small spread within the rows.
    long double sum = 0;
    int64_t count = 0;
    for (float v : values)
        if (IsValidValue(v, noData)) sum += v, ++count;
    mean = count ? sum / count : 0;
    squares = 0;
    for (float v : values)
        if (IsValidValue(v, noData)) squares += (v - mean) * (v - mean);
}

// Rows whose values lie far from the row before and from the middle of the
// range, with a small spread of their own: the moments keep their digits.
TEST(Statistics, MomentsOfRowsFarApartKeepTheirPrecision) {
    // Near 1e7 neighbouring float32 values are 1 apart, so adding 0, 1 or 2 to a base stays exact
    // and the spread within a row is really present in the data.
    struct Case {
        const char* name;
        std::vector<float> rowBase;  // one row per entry: base + (column % 3)
    } cases[] = {
        {"a jump between rows", {0.0f, 1e7f, -1e7f, 1e7f}},
        {"one far row among near ones", {5.0f, 6.0f, 3e6f, 7.0f}},
        {"equal rows", {42.0f, 42.0f, 42.0f}},
    };
    // Column 5 holds the no-data value 7.5, which no base plus 0, 1 or 2 can equal. Widths above 5
    // therefore lose exactly one cell per row: width 7 with four rows counts 28 - 4 = 24. Width 1
    // has no such column and makes each row a single value.
    for (const Case& c : cases)
        for (int32_t width : {1, 7, 64, 130}) {
            const auto height = static_cast<int32_t>(c.rowBase.size());
            std::vector<float> values;
            for (int32_t r = 0; r < height; ++r)
                for (int32_t col = 0; col < width; ++col)
                    values.push_back(col == 5 ? 7.5f : c.rowBase[r] + static_cast<float>(col % 3));
            auto layer = MakeValueLayer(width, height, values, 7.5f);
            ASSERT_TRUE(ComputeStatistics(*layer, CurrentMask{}));
            long double mean = 0, squares = 0;
            ReferenceMoments(values, 7.5f, mean, squares);
            const std::string where = std::string(c.name) + ", width " + std::to_string(width);
            EXPECT_EQ(layer->countedCells,
                      static_cast<int64_t>(values.size()) - (width > 5 ? height : 0))
                << where;
            // The small absolute term leaves room when the mean is at or near zero, where a purely
            // relative tolerance would shrink to nothing.
            EXPECT_NEAR(layer->countedMean, static_cast<double>(mean),
                        1e-15 * std::fabs(static_cast<double>(mean)) + 1e-15)
                << where;
            // This tolerance is relative only. For three equal rows of width 1 the reference is 0,
            // so the squares must then come out as exactly 0.
            EXPECT_NEAR(layer->countedSquares, static_cast<double>(squares),
                        1e-12 * static_cast<double>(squares))
                << where;
        }
}

}  // namespace
}  // namespace tessella
