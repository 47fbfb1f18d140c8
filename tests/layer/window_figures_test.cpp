// The histogram of one window over a range the caller fixes, against the
// statistics pass.
#include "layer/window_figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "layer/statistics.h"
#include "support/fixtures.h"
#include "support/instruction_sets.h"
#include "support/layer_maker.h"
#include "tessella.h"

namespace tessella {
namespace {

using test::MakeValueLayer;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Later overrides win where indexes coincide: cell 143 (11 * 13) ends as NaN, while cell 221 (13 *
// 17) and cell 0 end as -5. The grid so mixes ordinary values with every kind of cell the
// histograms must leave out.
std::vector<float> Mixed(int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        float v = std::sin(0.37f * static_cast<float>(i)) * 1000.0f + 0.25f;
        if (i % 11 == 0) v = -9999.0f;
        if (i % 13 == 0) v = kNaN;
        if (i % 17 == 0) v = -5.0f;  // the layer's noData
        values.push_back(v);
    }
    return values;
}

TEST(WindowFigures, HistogramOverTheLayersOwnRangeIsThePassesHistogram) {
    auto layer = MakeValueLayer(37, 23, Mixed(37 * 23), -5.0f);
    ASSERT_TRUE(ComputeStatistics(*layer, CurrentMask{}));
    // Starts uninitialised, so the comparison holds only if the count writes all 128 bins, empty
    // ones included.
    int64_t counts[128];
    ASSERT_TRUE(CountHistogramInRange(*layer, layer->minValue, layer->maxValue, counts));
    for (int bin = 0; bin < 128; ++bin)
        EXPECT_EQ(counts[bin], layer->histogram[bin]) << bin;
}

TEST(WindowFigures, HistogramOverAWiderRangeBinsAsThePassWould) {
    // 1..4 over 0..8: t = 16, 32, 48, 64; a constant range puts all in bin 0.
    auto layer = MakeValueLayer(4, 1, {1, 2, 3, 4}, 0.0f);
    // A bin is (v - lo) / (hi - lo) * 128, cut to a whole number: over 1..4, the value 2 gives
    // 42.67 and lands in bin 42, while 4 gives 128 and is held to the last bin, 127.
    const struct {
        float lo, hi;
        std::vector<int> bins;
    } cases[] = {{0, 8, {16, 32, 48, 64}}, {1, 4, {0, 42, 85, 127}}, {3, 3, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        int64_t counts[128];
        ASSERT_TRUE(CountHistogramInRange(*layer, c.lo, c.hi, counts));
        std::vector<int> bins;
        for (int bin = 0; bin < 128; ++bin)
            for (int64_t k = 0; k < counts[bin]; ++k)
                bins.push_back(bin);
        EXPECT_EQ(bins, c.bins) << c.lo << ".." << c.hi;
    }
}

TEST(WindowFigures, ExportWritesZerosWithoutAValueGrid) {
    int64_t counts[128];
    // A nonzero marker: finding 0 afterwards shows that the refused call cleared the array. It is
    // set again before the second call, which must clear it too.
    counts[5] = 7;
    EXPECT_EQ(LayerCountHistogram(nullptr, 0, 1, counts), 0);
    EXPECT_EQ(counts[5], 0);
    LayerHandle* bare = LayerCreateCombination();
    counts[5] = 7;
    EXPECT_EQ(LayerCountHistogram(bare, 0, 1, counts), 0);
    EXPECT_EQ(counts[5], 0);
    LayerDispose(bare);
}

// The bin of one cell, written out on its own: the quotient in float32,
// floored and held to 0..127, a non-finite quotient in bin 0.
int ReferenceBin(float v, float lo, float hi) {
    const float t = ((v - lo) * 128.0f) / (hi - lo);
    if (!std::isfinite(t)) return 0;
    return static_cast<int>(std::clamp(std::floor(t), 0.0f, 127.0f));
}

// Ranges a caller may pass, with values on both sides of them: every valid
// cell lands in a bin of the one-cell rule, on every instruction set, for
// rows on both sides of the 64-cell batches the vector kernels count in.
TEST(WindowFigures, EveryRangeBinsEveryCellAsTheOneCellRuleOnEveryInstructionSet) {
    const struct {
        const char* name;
        float lo, hi;
        std::vector<float> values;
    } cases[] = {
        {"far below the range", 0, 1, {-1e6f}},
        {"below and inside", 0, 1, {-1, -0.5f, -0.0f, 0.25f, 0.75f, 1}},
        {"above", 0, 1, {2, 1e30f, kMax}},
        {"infinite values", 0, 1, {kInf, -kInf, 0.5f}},
        {"NaN low end", kNaN, 1, {0.5f, 3}},
        {"NaN high end", 0, kNaN, {0.5f, -3}},
        {"whole line", -kInf, kInf, {0, -1e30f, 1e30f}},
        {"infinite low end", -kInf, 0, {-1, 0, 1}},
        {"infinite high end", 0, kInf, {-1, 0, 1}},
        {"both ends +inf", kInf, kInf, {kInf, 1}},
        {"min above max", 1, 0, {-1, 0.25f, 0.5f, 2}},
        {"zero span", 1, 1, {0, 1, 2}},
        {"signed zeros", -0.0f, 0.0f, {-0.0f, 0.0f, 1}},
        {"span overflows", -kMax, kMax, {-kMax, 0, kMax}},
        {"span x 128 overflows", -1e37f, 1e37f, {-1e37f, 0, 1e37f, -3e38f}},
        {"distance overflows", -3e38f, -2.9e38f, {-2.95e38f, 3e38f, -3.4e38f}},
        {"denormal span", 0, 10 * kTiny, {kTiny, 5 * kTiny, -kTiny, 1}},
        {"single denormal span", 0, kTiny, {0, kTiny, -kTiny}},
        {"denormal values", -1, 1, {kTiny, -kTiny, 3 * kTiny}},
    };
    // Cells no range may count: the layer's noData, the engine's -9999, NaN.
    const float missing[] = {-5.0f, -9999.0f, kNaN};
    test::ForEachInstructionSet([&](const std::string& set) {
        for (const auto& c : cases)
            for (int32_t width : {1, 7, 63, 64, 65, 127, 128, 129, 200}) {
                const std::string where = set + ", " + c.name + ", width " + std::to_string(width);
                std::vector<float> row(static_cast<std::size_t>(width));
                int64_t expected[128] = {};
                for (int32_t i = 0; i < width; ++i) {
                    const bool valid = i % 5 != 4;
                    const float v = valid ? c.values[i % c.values.size()] : missing[i % 3];
                    row[static_cast<std::size_t>(i)] = v;
                    if (valid) ++expected[ReferenceBin(v, c.lo, c.hi)];
                }
                test::Handle handle(LayerCreateCombination());
                LayerStartBuild(handle.get(), nullptr, nullptr, width, 1);
                LayerSetNoData(handle.get(), -5.0f);
                LayerSetRow(handle.get(), 0, row.data());
                int64_t counts[128];
                ASSERT_EQ(LayerCountHistogram(handle.get(), c.lo, c.hi, counts), 1) << where;
                for (int bin = 0; bin < 128; ++bin)
                    ASSERT_EQ(counts[bin], expected[bin]) << "bin " << bin << ", " << where;
            }
    });
}

}  // namespace
}  // namespace tessella

namespace tessella {
namespace {

// Whole values at the ends of the int32 range and past them (float32 holds
// whole numbers far beyond it) land in their own slots of a table that
// reaches there, in every lane position.
TEST(WindowFigures, WholeValuesPastTheInt32RangeCountInTheirSlots) {
    constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
    const struct {
        const char* name;
        int32_t lowest, span;
        std::vector<float> values;
    } cases[] = {
        {"table across 2^31", kHighest - 127, 512, {2147483520.0f, 2147483648.0f, 2147483904.0f}},
        {"table from the largest int32", kHighest, 1 << 17, {2147483648.0f, 2147614464.0f}},
        {"table from the smallest int32", kLowest, 256, {-2147483648.0f, -2147483520.0f}},
    };
    test::ForEachInstructionSet([&](const std::string& set) {
        for (const auto& c : cases)
            for (int32_t width : {1, 8, 17, 64, 65}) {
                const std::string where = set + ", " + c.name + ", width " + std::to_string(width);
                std::vector<float> row;
                std::vector<int64_t> expected(static_cast<std::size_t>(c.span), 0);
                for (int32_t i = 0; i < width; ++i) {
                    const float v = c.values[static_cast<std::size_t>(i) % c.values.size()];
                    row.push_back(v);
                    ++expected[static_cast<std::size_t>(static_cast<double>(v) - c.lowest)];
                }
                auto layer = MakeValueLayer(width, 1, row, -5.0f);
                std::vector<int64_t> counts(static_cast<std::size_t>(c.span), 0);
                ASSERT_TRUE(CountWholeValues(*layer, c.lowest, c.span, counts.data())) << where;
                ASSERT_EQ(counts, expected) << where;
            }
    });
}

// A table of counts that no count could give (a negative count, or counts
// that add past int64 in one bin) is refused whole, with zeros written,
// rather than binned into wrapped or negative figures.
TEST(WindowFigures, HistogramOfWholeValuesRefusesCountsNoLayerGives) {
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    const struct {
        const char* name;
        std::vector<int64_t> counts;
        bool binned;
    } cases[] = {
        {"ordinary", {3, 0, 5, 1}, true},
        {"the largest count", {kMost, 0, 0, 0}, true},
        {"a bin past int64", {kMost, 1, 0, 0}, false},
        {"a negative count", {3, -1, 5, 1}, false},
        {"a large count after a negative", {-1, kMost, 1, 0}, false},
    };
    for (const auto& c : cases) {
        // Over -1e6 .. 0 the values 0 to 3 all reach bin 127.
        int64_t histogram[128];
        std::fill(std::begin(histogram), std::end(histogram), 9);
        EXPECT_EQ(HistogramOfWholeValues(0, 4, c.counts.data(), -1e6f, 0.0f, histogram),
                  c.binned ? 1 : 0)
            << c.name;
        int64_t total = 0;
        for (int64_t count : histogram)
            EXPECT_GE(count, 0) << c.name;
        for (int bin = 0; bin < 127; ++bin)
            total += histogram[bin];
        EXPECT_EQ(total, 0) << c.name;
        if (c.binned)
            EXPECT_EQ(histogram[127], c.counts[0] + c.counts[1] + c.counts[2] + c.counts[3])
                << c.name;
        else
            EXPECT_EQ(histogram[127], 0) << c.name;
    }
}

}  // namespace
}  // namespace tessella
