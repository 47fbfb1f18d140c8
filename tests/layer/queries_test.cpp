// Values and classes at cells and fractions, and filling rectangles of bins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "layer/disk_layer.h"
#include "support/built_layers.h"

namespace tessella::test {
namespace {

// In the tables below this also marks a cell expected to be outside. NaN never equals itself, so
// such cases are checked with isnan and not by comparison.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// 3 x 2: 10 20 30 / 40 50 60
Handle ThreeByTwo() {
    return BuildValueLayer(3, 2, {10, 20, 30, 40, 50, 60});
}

// A fraction times the grid size, rounded down, gives the cell: 0.5 * 3 is 1.5, so column 1 with
// value 20, and 0.999 * 3 is 2.997, so column 2 with 30. A fraction of 1 gives column 3, which is
// already outside.
TEST(PointQueries, FractionsMapOntoCells) {
    Handle layer = ThreeByTwo();
    // This is the nearest float below zero. Cutting its product with the width towards zero would
    // give column 0, so the lookup has to reject negative fractions explicitly, while -0 still
    // counts as 0.
    const float belowZero = std::nextafter(0.0f, -1.0f);
    const struct {
        const char* name;
        float x, y;
        float expected;  // NaN: outside
    } cases[] = {
        {"x 0", 0.0f, 0.0f, 10},
        {"x 0.5", 0.5f, 0.0f, 20},
        {"x 0.999", 0.999f, 0.0f, 30},
        {"x 1", 1.0f, 0.0f, kNaN},
        {"x slightly below 0", belowZero, 0.0f, kNaN},
        {"x -0", -0.0f, 0.0f, 10},
        {"y 0.5", 0.0f, 0.5f, 40},
        {"y 0.99", 0.99f, 0.99f, 60},
        {"y 1", 0.0f, 1.0f, kNaN},
        {"y slightly below 0", 0.0f, belowZero, kNaN},
        {"NaN", kNaN, 0.0f, kNaN},
        {"huge", 1e30f, 0.0f, kNaN},
        {"minus infinity", -std::numeric_limits<float>::infinity(), 0.0f, kNaN},
    };
    for (const auto& c : cases) {
        const float got = LayerGetPointData(layer.get(), c.x, c.y);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.name << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Three kinds of cell count as missing: the declared value 7, NaN, and -9999 even though it was
// not declared. They give the same NaN as a position off the grid, so a caller cannot tell these
// cases apart by the result.
TEST(PointQueries, MissingAndOutsideCellsGiveNaN) {
    Handle layer = BuildValueLayer(4, 1, {7, kNaN, -9999, 1}, 7.0f);
    const struct {
        const char* name;
        int32_t column, row;
    } missing[] = {{"noData", 0, 0},        {"NaN", 1, 0},
                   {"-9999", 2, 0},         {"left of grid", -1, 0},
                   {"right of grid", 4, 0}, {"below grid", 0, 1},
                   {"above grid", 0, -1},   {"far away", INT32_MIN, INT32_MAX}};
    for (const auto& c : missing)
        EXPECT_TRUE(std::isnan(LayerGetPointDataXY(layer.get(), c.column, c.row))) << c.name;
    EXPECT_EQ(LayerGetPointDataXY(layer.get(), 3, 0), 1.0f);
}

// Two kinds of absence are kept apart. Without a layer the value queries answer 0, but a layer
// that has bins and no values answers NaN.
TEST(PointQueries, NoLayerGivesZeroAndNoValueGridGivesNaN) {
    Handle empty(LayerCreateCombination());
    EXPECT_EQ(LayerGetPointData(empty.get(), 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(LayerGetPointDataXY(empty.get(), 0, 0), 0.0f);
    EXPECT_EQ(LayerGetPointData(nullptr, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(LayerGetPointDataXY(nullptr, 0, 0), 0.0f);
    for (auto query : {LayerGetPointClassXY, LayerGetPointClassD}) {
        EXPECT_EQ(query(empty.get(), 0, 0), 0);
        EXPECT_EQ(query(nullptr, 0, 0), 0);
    }
    EXPECT_EQ(LayerGetPointClass(empty.get(), 0, 0), 0);
    EXPECT_EQ(LayerGetPointClass(nullptr, 0, 0), 0);

    Handle binsOnly(LayerCreateCombination());
    // Recreating the bins gives the empty handle a 2 x 2 layer without values, which is what moves
    // its answers from 0 to NaN.
    LayerRecreateBin(binsOnly.get(), nullptr, nullptr, 2, 2);
    EXPECT_TRUE(std::isnan(LayerGetPointDataXY(binsOnly.get(), 0, 0)));
    EXPECT_TRUE(std::isnan(LayerGetPointData(binsOnly.get(), 0.1f, 0.1f)));
}

// Two of the class queries turn bin 255 into 0, so their callers cannot tell it from a real bin 0.
// LayerGetPointClassD returns the stored 255.
TEST(PointQueries, Bin255IsNoClassExceptThroughTheMask) {
    MaskReset reset;
    Handle layer = BuildValueLayer(4, 1, {0, 0, 0, 0});
    WriteAllBins(layer.get(), {0, 7, 254, 255});
    const struct {
        int32_t column;
        int32_t plain, masked;
    } cases[] = {{0, 0, 0}, {1, 7, 7}, {2, 254, 254}, {3, 0, 255}};
    for (const auto& c : cases) {
        // The fraction points at the middle of the column, away from rounding at the edges: column
        // 3 gives 0.875, and 0.875 * 4 is 3.5.
        const float fraction = (c.column + 0.5f) / 4.0f;
        EXPECT_EQ(LayerGetPointClass(layer.get(), fraction, 0.5f), c.plain) << c.column;
        EXPECT_EQ(LayerGetPointClassXY(layer.get(), c.column, 0), c.plain) << c.column;
        EXPECT_EQ(LayerGetPointClassD(layer.get(), c.column, 0), c.masked) << c.column;
    }
}

// Every bin holds 9, so a 0 can only come from the bounds check and never from a neighbouring cell
// read by mistake.
TEST(PointQueries, ClassQueriesOutsideTheGridGiveZero) {
    Handle layer = BuildValueLayer(2, 2, {0, 0, 0, 0});
    WriteAllBins(layer.get(), {9, 9, 9, 9});
    const int32_t outside[][2] = {{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {INT32_MIN, INT32_MIN}};
    for (const auto& p : outside) {
        EXPECT_EQ(LayerGetPointClassXY(layer.get(), p[0], p[1]), 0) << p[0] << "," << p[1];
        EXPECT_EQ(LayerGetPointClassD(layer.get(), p[0], p[1]), 0) << p[0] << "," << p[1];
    }
    EXPECT_EQ(LayerGetPointClass(layer.get(), 1.0f, 0.0f), 0);
    EXPECT_EQ(LayerGetPointClass(layer.get(), -0.01f, 0.0f), 0);
    EXPECT_EQ(LayerGetPointClass(layer.get(), 0.99f, 0.99f), 9);
}

TEST(PointQueries, MaskedClassFollowsTheMaskByte) {
    MaskReset reset;
    Handle layer = BuildValueLayer(3, 2, {0, 0, 0, 0, 0, 0});
    WriteAllBins(layer.get(), {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(LayerGetPointClassD(layer.get(), 1, 1), 5) << "no mask: the bin";
    // Rows are four bytes apart although the mask has three columns; the fourth byte is padding.
    // Cell (1, 1) is read at 1 * 4 + 1 = 5, where the 2 lets the bin through, since any nonzero
    // byte does.
    const uint8_t mask[] = {1, 0, 1, 0, /* row 1 */ 0, 2, 1, 0};
    SetMask(mask, 3, 2, 4);
    const int32_t expected[2][3] = {{1, 0, 3}, {0, 5, 6}};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(LayerGetPointClassD(layer.get(), c, r), expected[r][c]) << c << "," << r;
    // A mask smaller than the layer says nothing of the cells beyond it.
    const uint8_t small[] = {1};
    SetMask(small, 1, 1, 1);
    EXPECT_EQ(LayerGetPointClassD(layer.get(), 0, 0), 1);
    // The bin at this cell is 6, but the cell lies beyond the 1 x 1 mask and is treated as masked
    // out.
    EXPECT_EQ(LayerGetPointClassD(layer.get(), 2, 1), 0);
}

// Bins of a 4 x 3 layer as text, one row per line-less group of four.
std::string BinsText(LayerHandle* handle) {
    std::string text;
    const std::vector<uint8_t> bins = ReadAllBins(handle);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        // The test on i keeps a slash from leading the text. The group size is fixed at 4, so the
        // output only lines up with rows for layers four columns wide.
        if (i && i % 4 == 0) text += '/';
        text += bins[i] ? '#' : '.';
    }
    return text;
}

// The rectangle is cut to the grid, not moved into it: five columns from -2 cover -2 to 2, so
// columns 0 to 2 are filled. Adding a start of 1 to a count of INT32_MAX does not fit in 32 bits,
// so the end must be worked out without wrapping, or the fill would vanish.
TEST(FillRectClass, ClipsToTheGrid) {
    const struct {
        const char* name;
        int32_t column, row, columns, rows;
        const char* expected;
    } cases[] = {
        {"inside", 1, 1, 2, 1, "..../.##./...."},
        {"whole grid", 0, 0, 4, 3, "####/####/####"},
        {"past right and bottom", 2, 1, 5, 9, "..../..##/..##"},
        {"from column -2, 5 wide", -2, 0, 5, 1, "###./..../...."},
        {"from row -1, 2 high", 3, -1, 1, 2, "...#/..../...."},
        {"all left of grid", -5, 0, 5, 3, "..../..../...."},
        {"all below grid", 0, 3, 4, 2, "..../..../...."},
        {"zero rows", 0, 0, 4, 0, "..../..../...."},
        {"negative rows", 0, 0, 4, -2, "..../..../...."},
        {"negative columns", 0, 0, -4, 3, "..../..../...."},
        {"counts past int32", 1, 1, INT32_MAX, INT32_MAX, "..../.###/.###"},
        {"first at int32 minimum", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, "..../..../...."},
    };
    for (const auto& c : cases) {
        Handle layer = BuildValueLayer(4, 3, std::vector<float>(12, 0));
        LayerFillRectClass(layer.get(), c.column, c.row, c.columns, c.rows, 9, 0);
        EXPECT_EQ(BinsText(layer.get()), c.expected) << c.name;
        // Filling leaves the bin revision at 0, even when bins were changed.
        EXPECT_EQ(layer->layer->GetBinRevision(), 0) << c.name;
    }
}

// Mode 0 overwrites every bin, mode 1 only bins that are not 0, and mode 2 only bins that are 255.
// Other modes, negative ones included, change nothing.
TEST(FillRectClass, ModesChooseWhichBinsChange) {
    const struct {
        int32_t mode;
        std::vector<uint8_t> expected;
    } cases[] = {{0, {7, 7, 7}},   {1, {0, 7, 7}},    {2, {0, 3, 7}},
                 {5, {0, 3, 255}}, {-1, {0, 3, 255}}, {3, {0, 3, 255}}};
    for (const auto& c : cases) {
        Handle layer = BuildValueLayer(3, 1, {0, 0, 0});
        WriteAllBins(layer.get(), {0, 3, 255});
        LayerFillRectClass(layer.get(), 0, 0, 3, 1, 7, c.mode);
        EXPECT_EQ(ReadAllBins(layer.get()), c.expected) << "mode " << c.mode;
    }
}

// Only the low eight bits are kept: 260 and -252 both store 4, and 256 stores 0. Class 255 and
// class -1 both end up as bin 255.
TEST(FillRectClass, StoresTheLowByteOfTheClass) {
    const struct {
        int32_t classCode;
        uint8_t stored;
    } cases[] = {{260, 4}, {255, 255}, {256, 0}, {-1, 255}, {-252, 4}};
    for (const auto& c : cases) {
        Handle layer = BuildValueLayer(1, 1, {0});
        LayerFillRectClass(layer.get(), 0, 0, 1, 1, c.classCode, 0);
        EXPECT_EQ(ReadAllBins(layer.get())[0], c.stored) << c.classCode;
    }
}

// Filling needs only the bins, so a layer without values works. With no layer, or no handle, the
// calls have nothing to change and only have to return.
TEST(FillRectClass, WorksOnBinsOnlyLayersAndIgnoresNoLayer) {
    Handle binsOnly(LayerCreateCombination());
    LayerRecreateBin(binsOnly.get(), nullptr, nullptr, 2, 1);
    LayerFillRectClass(binsOnly.get(), 0, 0, 2, 1, 3, 0);
    EXPECT_EQ(ReadAllBins(binsOnly.get()), (std::vector<uint8_t>{3, 3}));
    Handle empty(LayerCreateCombination());
    LayerFillRectClass(empty.get(), 0, 0, 2, 1, 3, 0);
    LayerFillRectClass(nullptr, 0, 0, 2, 1, 3, 0);
}

}  // namespace
}  // namespace tessella::test
