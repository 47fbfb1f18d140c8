// The histogram of one window over a range the caller fixes, against the
// statistics pass.
#include "layer/window_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layer/statistics.h"
#include "support/layer_maker.h"
#include "tessella.h"

namespace tessella {
namespace {

using test::MakeValueLayer;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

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

}  // namespace
}  // namespace tessella
