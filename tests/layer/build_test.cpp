// Building layers from the host's rows, rebuilding and completing them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "layer/disk_layer.h"
#include "platform/bitmap.h"
#include "platform/private_heap.h"
#include "support/built_layers.h"

namespace tessella::test {
namespace {

// Six coefficients in GDAL's order: x = 500000 + 30 * column and y = 4650000 - 30 * row, so row 1
// lies 30 units below row 0. The zeros are the rotation terms.
const double kTransform[6] = {500000, 30, 0, 4650000, 0, -30};

// The getter fills a caller's buffer, which must have room for six doubles.
std::vector<double> TransformOf(LayerHandle* handle) {
    std::vector<double> t(6);
    GetLayerAffineTransform(handle, t.data());
    return t;
}

TEST(Build, CombinationHandleHasNoLayerAndWhiteColours) {
    Handle handle(LayerCreateCombination());
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->layer, nullptr);
    EXPECT_EQ(handle->colourCount, 6);
    // This walks the whole array, not just the colourCount entries in use, so unused slots must be
    // white as well.
    for (int32_t colour : handle->colours)
        EXPECT_EQ(colour, 0xFFFFFF);
    EXPECT_EQ(handle->bitmap, nullptr);
    EXPECT_EQ(LayerIsCategorical(handle.get()), 0);
    // With no layer to ask, the size falls back to 100 by 100 instead of leaving the zeros set
    // here.
    int32_t width = 0, height = 0;
    GetLayerSize(handle.get(), &width, &height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 100);
}

TEST(Build, FullBuildFiveByThree) {
    Handle handle(LayerCreateCombination());
    const std::string wkt = UtmWkt(33);
    LayerStartBuild(handle.get(), wkt.c_str(), kTransform, 5, 3);
    DiskLayer* layer = handle->layer;
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->width, 5);
    EXPECT_EQ(layer->height, 3);
    // Five columns are padded to 8 bytes per bin row, so three rows take the 24 bytes compared
    // below, padding included.
    EXPECT_EQ(layer->binStride, 8);
    EXPECT_EQ(std::vector<uint8_t>(layer->bins, layer->bins + 24), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(ReadAllValues(handle.get()), std::vector<float>(15, 0.0f));
    // A fresh layer's no-data value is -128, so its zero-filled cells count as data and the range
    // further down is 0 to 0.
    EXPECT_EQ(LayerGetNoData(handle.get()), -128.0f);
    EXPECT_EQ(TransformOf(handle.get()), std::vector<double>(kTransform, kTransform + 6));
    // The reported length includes the terminator, which lets the buffer be read back as a C
    // string.
    std::vector<char> text(GetLayerProjectionLength(handle.get()));
    GetLayerProjection(handle.get(), text.data());
    EXPECT_EQ(std::string(text.data()), wkt);
    EXPECT_NE(layer->projectionWkt, wkt.c_str()) << "a copy of its own";
    // Both start at 1 so that the zeros expected below can only come from the call.
    float lo = 1, hi = 1;
    GetLayerValueRange(handle.get(), &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    EXPECT_EQ(layer->GetBinRevision(), 0);
    EXPECT_EQ(layer->isCategorical, 0);
    EXPECT_EQ(layer->classCount, 5);
}

TEST(Build, BinRowsCopyTheWidthOnly) {
    Handle handle(LayerCreateCombination());
    LayerStartBuild(handle.get(), nullptr, nullptr, 5, 3);
    // The 9s lie past the width of 5. A copy of the full 8-byte stride would carry them into the
    // padding, which has to stay zero.
    const uint8_t source[8] = {1, 2, 3, 4, 5, 9, 9, 9};
    for (int32_t r = 0; r < 3; ++r)
        LayerSetBinRow(handle.get(), r, source);
    const uint8_t* bins = handle->layer->bins;
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(std::memcmp(bins + r * 8, source, 5), 0) << r;
        for (int32_t c = 5; c < 8; ++c)
            EXPECT_EQ(bins[r * 8 + c], 0) << r << "," << c;
    }
    EXPECT_EQ(handle->layer->GetBinRevision(), 0);
}

// Null and "" are stored alike, as a null projection whose length of 1 is the terminator alone. A
// null transform reads back as the identity, x = column and y = row.
TEST(Build, EmptyOrAbsentProjectionAndTransform) {
    for (const char* projection : {static_cast<const char*>(nullptr), ""}) {
        Handle handle(LayerCreateCombination());
        LayerStartBuild(handle.get(), projection, nullptr, 2, 2);
        ASSERT_NE(handle->layer, nullptr);
        EXPECT_EQ(handle->layer->projectionWkt, nullptr);
        EXPECT_EQ(GetLayerProjectionLength(handle.get()), 1);
        EXPECT_EQ(TransformOf(handle.get()), (std::vector<double>{0, 1, 0, 0, 0, 1}));
    }
}

TEST(Build, BinsOnlyBuildHasNoValueGrid) {
    Handle handle(LayerCreateCombination());
    LayerRecreateBin(handle.get(), "", kTransform, 5, 3);
    DiskLayer* layer = handle->layer;
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->rows, nullptr);
    EXPECT_EQ(layer->binStride, 8);
    EXPECT_EQ(std::vector<uint8_t>(layer->bins, layer->bins + 24), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(LayerGetNoData(handle.get()), -128.0f);
    EXPECT_EQ(TransformOf(handle.get()), std::vector<double>(kTransform, kTransform + 6));
    // Value rows have nowhere to go.
    const float values[5] = {1, 2, 3, 4, 5};
    // The layer has bins but no rows, so the write is dropped and the read gives NaN, not the
    // no-data value -128.
    LayerSetRow(handle.get(), 0, values);
    EXPECT_TRUE(std::isnan(LayerGetPointDataXY(handle.get(), 0, 0)));
}

TEST(Build, RebuildReplacesTheLayerAndKeepsTheHandlesDisplay) {
    // Baseline for the counts below: a layer accounts for one heap, so a handle holding one layer
    // gives heaps + 1 however often it is rebuilt.
    const int64_t heaps = LiveHeapCount();
    Handle handle = BuildValueLayer(2, 2, {1, 2, 3, 4});
    const int32_t given[3] = {0x112233, 0x445566, 0x778899};
    LayerSetColors(handle.get(), 3, given);
    LayerSetType(handle.get(), 42);
    void* bitmap = CreateBitmap(4, 4);
    handle->bitmap = bitmap;
    // The whole array is saved, so the later comparison also covers entries beyond colourCount,
    // which is 4 after setting three colours.
    int32_t colours[12];
    std::memcpy(colours, handle->colours, sizeof colours);

    LayerStartBuild(handle.get(), nullptr, nullptr, 3, 1);
    EXPECT_EQ(LiveHeapCount(), heaps + 1) << "the old layer's heap is gone";
    EXPECT_EQ(handle->colourCount, 4);
    EXPECT_EQ(std::memcmp(handle->colours, colours, sizeof colours), 0);
    EXPECT_EQ(handle->bitmap, bitmap);
    EXPECT_EQ(handle->layerType, 42);
    EXPECT_EQ(ReadAllValues(handle.get()), std::vector<float>(3, 0.0f));
    EXPECT_EQ(handle->layer->classCount, 5) << "a fresh layer";

    LayerRecreateBin(handle.get(), nullptr, nullptr, 1, 1);
    EXPECT_EQ(LiveHeapCount(), heaps + 1);
    EXPECT_EQ(handle->bitmap, bitmap);
    // The handle has to go before the last two checks. From here the bitmap pointer serves only as
    // a lookup key, since what it named has been released.
    handle.reset();
    EXPECT_EQ(LiveHeapCount(), heaps);
    EXPECT_EQ(LookupBitmap(bitmap), nullptr) << "disposing released the bitmap";
}

TEST(Build, NegativeOrUnpaddableSizesChangeNothing) {
    Handle handle = BuildValueLayer(2, 1, {5, 6});
    DiskLayer* before = handle->layer;
    const int64_t heaps = LiveHeapCount();
    // INT32_MAX is positive but cannot be padded to a wider stride without overflowing 32 bits, so
    // it is refused like the negative sizes.
    const int32_t sizes[][2] = {{-1, 3}, {3, -1}, {-5, -5}, {INT32_MAX, 1}};
    for (const auto& s : sizes) {
        LayerStartBuild(handle.get(), "x", kTransform, s[0], s[1]);
        LayerRecreateBin(handle.get(), "x", kTransform, s[0], s[1]);
        // The same pointer, values and heap count show that a size is refused before the old layer
        // is given up, and that no new heap is left behind.
        EXPECT_EQ(handle->layer, before) << s[0] << " x " << s[1];
        EXPECT_EQ(ReadAllValues(handle.get()), (std::vector<float>{5, 6}));
        EXPECT_EQ(LiveHeapCount(), heaps);
    }
    // A null handle is ignored; returning at all is the test.
    LayerStartBuild(nullptr, nullptr, nullptr, 2, 2);
    LayerRecreateBin(nullptr, nullptr, nullptr, 2, 2);
}

TEST(Build, ZeroSizedBuildsAreLayersToo) {
    Handle handle(LayerCreateCombination());
    LayerStartBuild(handle.get(), nullptr, nullptr, 0, 0);
    ASSERT_NE(handle->layer, nullptr);
    // Starting at -1 tells a reported size of 0 from an untouched variable.
    int32_t width = -1, height = -1;
    GetLayerSize(handle.get(), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // Normalising has no cells to take a range from here, and must still return.
    LayerCompleteAndNormalize(handle.get(), 1);
}

TEST(Build, RowsOutsideTheGridAreIgnored) {
    Handle handle = BuildValueLayer(2, 2, {1, 2, 3, 4});
    const float values[2] = {8, 9};
    const uint8_t bins[2] = {8, 9};
    // Row 2 is the first past the end of a two-row grid. The two extremes would overflow a 32-bit
    // row offset if it were computed before the bounds check.
    for (int32_t row : {-1, 2, INT32_MAX, INT32_MIN}) {
        LayerSetRow(handle.get(), row, values);
        LayerSetBinRow(handle.get(), row, bins);
    }
    // Here the row is valid and only the source is null, so row 0 must keep its 1 and 2.
    LayerSetRow(handle.get(), 0, nullptr);
    LayerSetBinRow(handle.get(), 0, nullptr);
    EXPECT_EQ(ReadAllValues(handle.get()), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(ReadAllBins(handle.get()), (std::vector<uint8_t>{0, 0, 0, 0}));
    // A handle without a layer and a null handle both ignore rows.
    Handle empty(LayerCreateCombination());
    LayerSetRow(empty.get(), 0, values);
    LayerSetBinRow(empty.get(), 0, bins);
    LayerSetRow(nullptr, 0, values);
    LayerSetBinRow(nullptr, 0, bins);
}

TEST(Build, CompleteWithAndWithoutNormalising) {
    const struct {
        int32_t normalise;
        std::vector<float> values;
        // The fourth cell is no-data: it stays out of the range and is not scaled. Over 2 to 6,
        // the value 4 becomes (4 - 2) / (6 - 2) = 0.5; counting -128 would make the range -128 to
        // 6.
        float lo, hi;
    } cases[] = {{0, {2, 4, 6, -128}, 2, 6}, {1, {0, 0.5f, 1, -128}, 0, 1}};
    for (const auto& c : cases) {
        // Each case builds its own layer because normalising rewrites the values in place.
        Handle handle = BuildValueLayer(2, 2, {2, 4, 6, -128});
        void* bitmap = CreateBitmap(2, 2);
        handle->bitmap = bitmap;
        LayerCompleteAndNormalize(handle.get(), c.normalise);
        EXPECT_EQ(ReadAllValues(handle.get()), c.values) << c.normalise;
        float lo = 0, hi = 0;
        GetLayerValueRange(handle.get(), &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.normalise;
        EXPECT_EQ(hi, c.hi) << c.normalise;
        // Completing releases the handle's bitmap whether or not it normalises: the handle forgets
        // it and the lookup no longer finds it.
        EXPECT_EQ(handle->bitmap, nullptr) << c.normalise;
        EXPECT_EQ(LookupBitmap(bitmap), nullptr) << c.normalise;
        EXPECT_EQ(handle->layer->isCategorical, 0);
        EXPECT_EQ(handle->layer->GetBinRevision(), 0);
    }
}

TEST(Build, CompleteNeedsAValueGrid) {
    Handle handle(LayerCreateCombination());
    LayerRecreateBin(handle.get(), nullptr, nullptr, 2, 2);
    void* bitmap = CreateBitmap(2, 2);
    handle->bitmap = bitmap;
    LayerCompleteAndNormalize(handle.get(), 1);
    // Without a value grid the call leaves even the bitmap alone, unlike the completed layers in
    // the test above.
    EXPECT_EQ(handle->bitmap, bitmap) << "nothing was completed";
    Handle empty(LayerCreateCombination());
    LayerCompleteAndNormalize(empty.get(), 0);
    LayerCompleteAndNormalize(nullptr, 0);
}

}  // namespace
}  // namespace tessella::test
