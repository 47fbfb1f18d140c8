// Reading rows out of a layer: plain copies, column tables, bin rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "layer/disk_layer.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella {
namespace {

using test::ByteWriter;
using test::Handle;

// A 5 x 2 layer with the given cells and noData, through the own format.
Handle OpenCells(const test::TempDir& dir, const std::vector<float>& cells, float noData) {
    // The fields go down in file order: one int32, six doubles, three more int32, the noData
    // float, then the cells. The braces fix the type of each number and so its size in the file.
    ByteWriter bytes;
    bytes.Put(int32_t{1});
    for (double term : {0.0, 1.0, 0.0, 0.0, 0.0, 1.0})
        bytes.Put(term);
    bytes.Put(int32_t{0}).Put(int32_t{5}).Put(int32_t{2}).Put(noData);
    // Row 0 comes first. The number of cells is not checked here, so callers pass exactly ten,
    // five for each of the two rows.
    for (float cell : cells)
        bytes.Put(cell);
    test::WriteFile(dir.File("cells.rlg"), bytes.bytes);
    return Handle(OpenDataLayer(dir.File("cells.rlg").c_str()));
}

TEST(LayerRows, ScaledRowPicksColumnsAndHidesNoDataOnly) {
    test::TempDir dir;
    Handle handle = OpenCells(dir, {7, 8, 9, -9999, NAN, 0, 0, 0, 0, 0}, 7.0f);
    ASSERT_TRUE(handle);
    // Entry i of the output comes from column columns[i] of row 0, which holds 7, 8, 9, -9999,
    // NaN. So 2 gives 9 and 1 gives 8, while 0 hits the 7 that is noData here. Column 5 is the
    // first past the last one, 4.
    const int32_t columns[] = {2, -1, 0, 3, 4, 1, 5, -7};
    float out[8];
    LayerGetScaledFloatRow(handle.get(), 0, out, columns, 8);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_TRUE(std::isnan(out[1])) << "column -1";
    EXPECT_TRUE(std::isnan(out[2])) << "noData";
    EXPECT_EQ(out[3], -9999.0f) << "-9999 passes through";
    EXPECT_TRUE(std::isnan(out[4])) << "NaN stays NaN";
    EXPECT_EQ(out[5], 8.0f);
    EXPECT_TRUE(std::isnan(out[6])) << "column past the row";
    EXPECT_TRUE(std::isnan(out[7])) << "negative column";

    // The 1 in the first element has to survive a count of 0, and also a count of 2 on row 2, as
    // the layer has only rows 0 and 1.
    float untouched[2] = {1, 1};
    LayerGetScaledFloatRow(handle.get(), 0, untouched, columns, 0);
    LayerGetScaledFloatRow(handle.get(), 2, untouched, columns, 2);  // row outside the grid
    EXPECT_EQ(untouched[0], 1.0f);
}

TEST(LayerRows, ByteRowCopiesTheWidthNotTheStride) {
    test::TempDir dir;
    Handle handle = OpenCells(dir, std::vector<float>(10, 1.0f), 0.0f);
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->layer->binStride, 8);
    // All 16 bytes are numbered, padding included. Row 1 starts at byte 8, so its five cells are 9
    // to 13, and a copy of the full stride would also bring 14, 15 and 16 into the zeroed tail of
    // the row.
    for (int i = 0; i < 16; ++i)
        handle->layer->bins[i] = static_cast<uint8_t>(i + 1);
    uint8_t row[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    LayerGetByteRow(handle.get(), 1, row);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8),
              (std::vector<uint8_t>{9, 10, 11, 12, 13, 0, 0, 0}));
}

TEST(LayerRows, ReadRowAndSettersLeaveStatisticsAlone) {
    test::TempDir dir;
    Handle handle = OpenCells(dir, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.0f);
    ASSERT_TRUE(handle);
    float row[5];
    LayerReadRow(handle.get(), 1, row);
    EXPECT_EQ(std::vector<float>(row, row + 5), (std::vector<float>{6, 7, 8, 9, 10}));

    // The new no-data value is also the largest cell. Statistics computed afresh would drop that
    // cell and give 9 as the upper end, so a range still ending at 10 shows that the setter only
    // stores the value.
    LayerSetNoData(handle.get(), 10.0f);
    EXPECT_EQ(LayerGetNoData(handle.get()), 10.0f);
    float lo, hi;
    GetLayerValueRange(handle.get(), &lo, &hi);
    EXPECT_EQ(hi, 10.0f) << "the range still describes the old no-data value";
    float distribution[128];
    GetLayerDistribution(handle.get(), distribution);
    EXPECT_EQ(distribution[127], 1.0f);

    // Six different terms make a swapped or dropped one show up in the comparison.
    const double transform[6] = {1, 2, 3, 4, 5, 6};
    SetLayerAffineTransform(handle.get(), transform);
    double back[6];
    GetLayerAffineTransform(handle.get(), back);
    EXPECT_EQ(std::vector<double>(back, back + 6), std::vector<double>(transform, transform + 6));
}

TEST(LayerGrids, WholeGridsArePackedRowAfterRow) {
    test::TempDir dir;
    Handle handle = OpenCells(dir, {1, 2, 3, 4, 5, 6, 7, 8, 9, NAN}, 0.0f);
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->layer->binStride, 8);
    for (int i = 0; i < 16; ++i)
        handle->layer->bins[i] = static_cast<uint8_t>(i + 1);
    // One entry past the grid shows that nothing is written beyond it.
    std::vector<float> values(11, -1.0f);
    LayerGetFloatGrid(handle.get(), values.data());
    // The 40 bytes are the ten floats. They are compared as bytes because the last cell is NaN,
    // which is unequal even to itself.
    EXPECT_EQ(std::memcmp(values.data(), test::ReadAllValues(handle.get()).data(), 40), 0);
    EXPECT_TRUE(std::isnan(values[9]));
    EXPECT_EQ(values[10], -1.0f);
    // 0xAA lies outside the 1 to 16 stored as bins, so the eleventh entry can only keep it if
    // nothing was written there.
    std::vector<uint8_t> bins(11, 0xAA);
    LayerGetByteGrid(handle.get(), bins.data());
    EXPECT_EQ(bins, (std::vector<uint8_t>{1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 0xAA}))
        << "the stride padding is left out";
}

TEST(LayerGrids, AGridLargerThanTheCachesIsCopiedWhole) {
    // 4099 x 4099 values (over 64 MB) go through the streaming copy in
    // bands on several threads, 4099 x 4099 bins (over 16 MB) through the
    // streaming copy alone; an odd start and an odd width put every row off
    // the 16-byte grid.
    const int32_t width = 4099, height = 4099;
    Handle handle(LayerCreateCombination());
    LayerStartBuild(handle.get(), nullptr, nullptr, width, height);
    std::vector<float> row(width);
    for (int32_t r = 0; r < height; ++r) {
        // The row number needs at most 13 bits and the fraction 10, which fit the 24 significant
        // bits of a float. That is what allows the check below to compare with != and no
        // tolerance.
        for (int32_t c = 0; c < width; ++c)
            row[c] = static_cast<float>(r) + static_cast<float>(c % 1024) / 1024.0f;  // exact
        LayerSetRow(handle.get(), r, row.data());
    }
    const std::size_t cells = static_cast<std::size_t>(width) * height;
    // One extra entry on each side guards against writes before or after the grid.
    std::vector<float> values(cells + 2, -1.0f);
    LayerGetFloatGrid(handle.get(), values.data() + 1);
    EXPECT_EQ(values.front(), -1.0f);
    EXPECT_EQ(values.back(), -1.0f);
    std::size_t wrong = 0;
    // The expected value is rebuilt from the packed index: i = 4100 is row 1, column 1, so 1 +
    // 1/1024. Mismatches are counted so that a bad copy gives one failure and not millions.
    for (std::size_t i = 0; i < cells; ++i)
        wrong += values[i + 1] !=
                 static_cast<float>(i / width) + static_cast<float>(i % width % 1024) / 1024.0f;
    EXPECT_EQ(wrong, 0u);

    Handle bins(LayerCreateCombination());
    LayerRecreateBin(bins.get(), nullptr, nullptr, 4099, 4099);
    // One bin per row is set, on the diagonal. The index steps by the stride here, but by the
    // width in the packed copy, so padding carried over would push the ones off the diagonal.
    for (int32_t r = 0; r < 4099; ++r)
        bins->layer->bins[static_cast<std::size_t>(r) * bins->layer->binStride + r] = 1;
    std::vector<uint8_t> grid(static_cast<std::size_t>(4099) * 4099 + 1, 0xAA);
    LayerGetByteGrid(bins.get(), grid.data());
    std::size_t ones = 0;
    // The loop stops before the guard entry and counts a 1 only where row equals column. With the
    // count of zeros below, 4099 ones and 4099 * 4099 - 4099 zeros account for every cell.
    for (std::size_t i = 0; i + 1 < grid.size(); ++i)
        ones += grid[i] == 1 && i / 4099 == i % 4099;
    EXPECT_EQ(ones, 4099u);
    EXPECT_EQ(std::count(grid.begin(), grid.end() - 1, uint8_t{0}), 4099 * 4099 - 4099);
    EXPECT_EQ(grid.back(), 0xAA);
}

TEST(LayerGrids, NothingIsWrittenWithoutTheGrid) {
    std::vector<float> values(4, -1.0f);
    std::vector<uint8_t> bins(4, 0xAA);
    LayerGetFloatGrid(nullptr, values.data());
    LayerGetByteGrid(nullptr, bins.data());
    // This handle has had no grid built, a different case from the null handle above and from the
    // layer with bins but no values below.
    Handle empty(LayerCreateCombination());
    LayerGetFloatGrid(empty.get(), values.data());
    LayerGetByteGrid(empty.get(), bins.data());
    Handle binsOnly(LayerCreateCombination());
    LayerRecreateBin(binsOnly.get(), nullptr, nullptr, 2, 2);
    LayerGetFloatGrid(binsOnly.get(), values.data());
    EXPECT_EQ(values, std::vector<float>(4, -1.0f));
    EXPECT_EQ(bins, std::vector<uint8_t>(4, 0xAA));
    LayerGetByteGrid(binsOnly.get(), bins.data());
    EXPECT_EQ(bins, std::vector<uint8_t>(4, 0)) << "a bins-only layer still gives its bins";
    // A null destination leaves nothing to compare; the calls only have to return.
    LayerGetFloatGrid(binsOnly.get(), nullptr);
    LayerGetByteGrid(binsOnly.get(), nullptr);
}

}  // namespace
}  // namespace tessella
