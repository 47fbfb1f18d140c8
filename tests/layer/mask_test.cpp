// The engine-wide mask: setting, deriving, widening, bounds and mode.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/engine_state.h"
#include "layer/mask.h"
#include "support/built_layers.h"

namespace tessella::test {
namespace {

// A rectangle given by its first column and row and its extent, not by its far edges: {2, 1, 1, 1}
// is the single cell in column 2, row 1. The defaulted comparison lets a test check all four
// numbers at once.
struct Bounds {
    int32_t left, top, width, height;
    bool operator==(const Bounds&) const = default;
};

// Google Test uses this to print both rectangles when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << "(" << b.left << ", " << b.top << ", " << b.width << ", " << b.height << ")";
}

// Starts from -1, which no expected rectangle contains, so an output that the call leaves
// unwritten makes the comparison fail.
Bounds CurrentBounds() {
    Bounds b{-1, -1, -1, -1};
    GetCurrentMaskBounds(&b.left, &b.top, &b.width, &b.height);
    return b;
}

// The bytes of the mask grid, row-major over maskCols (padding left out).
std::vector<uint8_t> MaskCells() {
    // Reads the engine's own mask, so it shows the state left by the latest call that changed it.
    // Rows are stepped by the stride but only maskCols bytes of each are taken.
    const CurrentMask& mask = Engine().mask;
    std::vector<uint8_t> cells;
    for (int32_t r = 0; r < mask.maskRows; ++r)
        for (int32_t c = 0; c < mask.maskCols; ++c)
            cells.push_back(mask.maskBytes[r * mask.maskStride + c]);
    return cells;
}

// The mask is state shared by the whole engine, and many tests here end with one still set. Google
// Test builds a new fixture for each test, so each gets its own MaskReset around its body;
// NoMaskAnswersZero depends on starting with no mask.
class Masks : public ::testing::Test {
    MaskReset reset_;
};

TEST_F(Masks, BoundsOfHostGrids) {
    // Any non-zero byte within the width counts, and with none the bounds are the whole grid. In
    // "two corners" the stride is 5, so byte 1 is column 1 of row 0 and byte 13 is column 3 of row
    // 2: left 1, top 0, width 3 - 1 + 1 = 3, height 3.
    const struct {
        const char* name;
        int32_t cols, rows, stride;
        std::vector<uint8_t> bytes;
        Bounds expected;
    } cases[] = {
        {"all zero", 3, 2, 4, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 3, 2}},
        {"single byte", 4, 3, 4, {0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0}, {2, 1, 1, 1}},
        {"only in the stride padding", 3, 2, 4, {0, 0, 0, 9, 0, 0, 0, 9}, {0, 0, 3, 2}},
        {"two corners",
         4,
         3,
         5,
         {0, 1, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 1, 0},
         {1, 0, 3, 3}},
        {"last row first column", 2, 3, 2, {0, 0, 0, 0, 1, 0}, {0, 2, 1, 1}},
        {"no columns", 0, 3, 0, {}, {0, 0, 0, 3}},
        {"no rows", 4, 0, 4, {}, {0, 0, 4, 0}},
    };
    for (const auto& c : cases) {
        ::SetMask(c.bytes.data(), c.cols, c.rows, c.stride);
        // A grid of zeros, or one with no cells, still counts as a mask.
        EXPECT_EQ(HasMask(), 1) << c.name;
        EXPECT_EQ(CurrentBounds(), c.expected) << c.name;
    }
}

// The bounds by the plain definition: four scans over the grid.
Bounds ReferenceBounds(const std::vector<uint8_t>& bytes, int32_t cols, int32_t rows,
                       int32_t stride) {
    auto at = [&](int32_t c, int32_t r) { return bytes[r * stride + c] != 0; };
    // The whole grid is the answer when nothing is marked, so the scans below only replace it
    // where they find something.
    Bounds b{0, 0, cols, rows};
    int32_t top = -1, bottom = -1, left = -1, right = -1;
    // Each scan starts from its own edge and ends after the first row or column holding a mark, so
    // what it finds is the outermost one on that side.
    for (int32_t r = 0; r < rows && top < 0; ++r)
        for (int32_t c = 0; c < cols; ++c)
            if (at(c, r)) top = r;
    for (int32_t r = rows - 1; r >= 0 && bottom < 0; --r)
        for (int32_t c = 0; c < cols; ++c)
            if (at(c, r)) bottom = r;
    for (int32_t c = 0; c < cols && left < 0; ++c)
        for (int32_t r = 0; r < rows; ++r)
            if (at(c, r)) left = c;
    for (int32_t c = cols - 1; c >= 0 && right < 0; --c)
        for (int32_t r = 0; r < rows; ++r)
            if (at(c, r)) right = c;
    // The near edges are stored first because the extents are measured from them. A lone mark in
    // column 2, row 1 gives top = bottom = 1 and left = right = 2, hence a width and height of 1.
    // Without a mark all four stay -1 and the full grid is kept.
    if (top >= 0) b.top = top;
    if (bottom >= 0) b.height = bottom - b.top + 1;
    if (left >= 0) b.left = left;
    if (right >= 0) b.width = right - b.left + 1;
    return b;
}

TEST(MaskBounds, AgreeWithPlainScansOnSparseGrids) {
    // The fixed seed makes the same 400 grids on each run, so a reported trial can be repeated.
    std::mt19937 random(12345);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t cols = 1 + static_cast<int32_t>(random() % 200);
        const int32_t rows = 1 + static_cast<int32_t>(random() % 40);
        // Up to four bytes of padding follow each row.
        const int32_t stride = cols + static_cast<int32_t>(random() % 5);
        std::vector<uint8_t> bytes(static_cast<std::size_t>(rows) * stride, 0);
        // From none to three marks, so the fallback to the whole grid is tried as well. A mark may
        // land in the padding, where it must not count, or on a byte that is already marked.
        const int32_t marks = static_cast<int32_t>(random() % 4);
        for (int32_t i = 0; i < marks; ++i)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(1 + random() % 255);
        // A local mask is filled by hand and passed straight to RecomputeMaskBounds. The engine's
        // mask is not involved, which is why this test does without the fixture.
        CurrentMask mask;
        mask.maskBytes = bytes.data();
        mask.maskCols = cols;
        mask.maskRows = rows;
        mask.maskStride = stride;
        RecomputeMaskBounds(mask);
        const Bounds got{mask.maskBounds.left, mask.maskBounds.top, mask.maskBounds.width,
                         mask.maskBounds.height};
        ASSERT_EQ(got, ReferenceBounds(bytes, cols, rows, stride))
            << "trial " << trial << ": " << cols << " x " << rows << " stride " << stride;
        mask.maskBytes = nullptr;  // the vector owns the bytes
    }
}

TEST_F(Masks, NoMaskAnswersZero) {
    EXPECT_EQ(HasMask(), 0);
    EXPECT_EQ(HasDataMask(), 0);
    EXPECT_EQ(IsMasked(0, 0), 0);
    EXPECT_EQ(IsMasked(-5, 99), 0);
    // The sevens show that the outputs are set to zero even though the call answers 0.
    Bounds b{7, 7, 7, 7};
    EXPECT_EQ(GetCurrentMaskBounds(&b.left, &b.top, &b.width, &b.height), 0);
    EXPECT_EQ(b, (Bounds{0, 0, 0, 0}));
    // Each output pointer may be null.
    EXPECT_EQ(GetCurrentMaskBounds(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(Masks, IsMaskedTellsOutsideCells) {
    const uint8_t bytes[] = {1, 0, 3, 0, 7, 0};
    ::SetMask(bytes, 3, 2, 3);
    // The answer is 1 for a cell outside the mask: zero bytes give 1, and 1, 3 and 7 alike give 0.
    // The arguments are column, then row.
    const int32_t expected[2][3] = {{0, 1, 0}, {1, 0, 1}};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(IsMasked(c, r), expected[r][c]) << c << "," << r;
    // Beyond the grid no byte says inside.
    for (const auto& p : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, 2}, std::pair{0, -1}})
        EXPECT_EQ(IsMasked(p.first, p.second), 1) << p.first << "," << p.second;
}

TEST_F(Masks, ModeIsOnForExactlyOneAndSurvivesClearing) {
    const uint8_t bytes[] = {1};
    ::SetMask(bytes, 1, 1, 1);
    // The order matters: 2 and 0 each follow a 1, so they have to switch the mode off and not
    // merely leave it off. The closing 1 leaves it on for the clearing below.
    const struct {
        int32_t mode;
        int32_t dataMask;
    } modes[] = {{1, 1}, {2, 0}, {1, 1}, {0, 0}, {-1, 0}, {1, 1}};
    for (const auto& m : modes) {
        SetCurrentMaskMode(m.mode);
        EXPECT_EQ(HasDataMask(), m.dataMask) << "mode " << m.mode;
    }
    ::ClearMask();
    EXPECT_EQ(HasMask(), 0);
    // The answer needs both a mask and the mode, so it drops to 0 here with the mode still on.
    EXPECT_EQ(HasDataMask(), 0);
    ::SetMask(bytes, 1, 1, 1);
    EXPECT_EQ(HasDataMask(), 1) << "the mode stayed on across the clearing";
}

TEST_F(Masks, DerivedFromTheCellsHoldingAValue) {
    // noData 7; -9999 and NaN are missing too.
    Handle layer = BuildValueLayer(3, 2, {0, 5, 0, 5, -9999, 7}, 7.0f);
    // Value 0 is found in columns 0 and 2 of row 0, giving bounds 3 x 1; value 5 in column 1 of
    // row 0 and column 0 of row 1, giving 2 x 2. The cells with -9999 and 7 are missing and never
    // match, and 6 does not occur, so those masks are all zero and their bounds fall back to the
    // full 3 x 2.
    const struct {
        int32_t value;
        std::vector<uint8_t> cells;
        Bounds bounds;
    } cases[] = {
        {0, {1, 0, 1, 0, 0, 0}, {0, 0, 3, 1}},     {5, {0, 1, 0, 1, 0, 0}, {0, 0, 2, 2}},
        {-9999, {0, 0, 0, 0, 0, 0}, {0, 0, 3, 2}}, {7, {0, 0, 0, 0, 0, 0}, {0, 0, 3, 2}},
        {6, {0, 0, 0, 0, 0, 0}, {0, 0, 3, 2}},
    };
    for (const auto& c : cases) {
        ::SetCurrentMask(layer.get(), c.value);
        ASSERT_EQ(HasMask(), 1) << c.value;
        EXPECT_EQ(MaskCells(), c.cells) << c.value;
        EXPECT_EQ(CurrentBounds(), c.bounds) << c.value;
    }
    // The mask outlives its layer.
    layer.reset();
    EXPECT_EQ(HasMask(), 1);
}

TEST_F(Masks, ValueIsComparedAsAFloat) {
    // 16777217 rounds to the float 16777216.
    Handle layer = BuildValueLayer(2, 1, {16777216.0f, 1.5f});
    ::SetCurrentMask(layer.get(), 16777217);
    EXPECT_EQ(MaskCells(), (std::vector<uint8_t>{1, 0}));
    ::SetCurrentMask(layer.get(), 1);
    // 1.5 is not cut down to 1 for the comparison, so the second cell does not match.
    EXPECT_EQ(MaskCells(), (std::vector<uint8_t>{0, 0}));
}

TEST_F(Masks, DerivedStrideRoundsTheWidthUpToFour) {
    for (const auto& [width, stride] :
         {std::pair{5, 8}, std::pair{8, 8}, std::pair{0, 0}, std::pair{1, 4}}) {
        Handle layer = BuildValueLayer(width, 2, std::vector<float>(width * 2, 1.0f));
        ::SetCurrentMask(layer.get(), 1);
        ASSERT_EQ(HasMask(), 1) << width;
        // Widths 5 and 1 go up to 8 and 4, while 8 and 0 are multiples of four already. Width 0
        // still yields a mask, with two rows and no columns.
        EXPECT_EQ(Engine().mask.maskStride, stride) << width;
        EXPECT_EQ(Engine().mask.maskCols, width) << width;
        EXPECT_EQ(Engine().mask.maskRows, 2) << width;
    }
}

TEST_F(Masks, LayerWithoutValuesGivesAnEmptyMaskOfItsSize) {
    Handle binsOnly(LayerCreateCombination());
    LayerRecreateBin(binsOnly.get(), nullptr, nullptr, 5, 3);
    ::SetCurrentMask(binsOnly.get(), 0);
    ASSERT_EQ(HasMask(), 1);
    // The value asked for is 0 and the new bins are 0 too, yet no cell is marked: only float
    // values are compared, never bins.
    EXPECT_EQ(MaskCells(), std::vector<uint8_t>(15, 0));
    EXPECT_EQ(CurrentBounds(), (Bounds{0, 0, 5, 3}));
}

TEST_F(Masks, AbsentHandleOrNoLayerClears) {
    const uint8_t bytes[] = {1};
    ::SetMask(bytes, 1, 1, 1);
    ::SetCurrentMask(nullptr, 3);
    // A mask is set before each of the two calls, so that 0 here means it was removed and not that
    // it was never there.
    EXPECT_EQ(HasMask(), 0);
    ::SetMask(bytes, 1, 1, 1);
    Handle empty(LayerCreateCombination());
    ::SetCurrentMask(empty.get(), 3);
    EXPECT_EQ(HasMask(), 0);
}

TEST_F(Masks, UnionWidensOnlyTheOverlap) {
    // Mask 4 x 3 from the 1s of the first layer.
    Handle base = BuildValueLayer(4, 3, {1, 0, 0, 0, /**/ 0, 0, 0, 0, /**/ 0, 0, 0, 0});
    ::SetCurrentMask(base.get(), 1);
    // A larger layer: its 2s beyond the mask's grid are ignored.
    std::vector<float> larger(6 * 5, 0.0f);
    larger[1 * 6 + 2] = 2;  // inside the overlap
    larger[0 * 6 + 5] = 2;  // beyond the mask's columns
    larger[4 * 6 + 0] = 2;  // beyond the mask's rows
    Handle big = BuildValueLayer(6, 5, larger);
    ::UnionMask(big.get(), 2);
    // The mask keeps its own grid; it does not grow to the 6 x 5 of the layer.
    EXPECT_EQ(Engine().mask.maskCols, 4);
    EXPECT_EQ(Engine().mask.maskRows, 3);
    // Cells are matched by column and row, not by index: the 2 at index 8 of the layer is column
    // 2, row 1, which is index 6 in the mask. The bounds follow, now reaching from cell (0, 0) to
    // (2, 1).
    EXPECT_EQ(MaskCells(), (std::vector<uint8_t>{1, 0, 0, 0, /**/ 0, 0, 1, 0, /**/ 0, 0, 0, 0}));
    EXPECT_EQ(CurrentBounds(), (Bounds{0, 0, 3, 2}));
    // A smaller layer: the mask keeps its size and its cells beyond the layer.
    Handle small = BuildValueLayer(2, 2, {0, 0, 0, 3});
    ::UnionMask(small.get(), 3);
    // The layer's only 3 is in column 1, row 1, index 5 of the mask. The mark in column 2 lies
    // beyond this layer and stays.
    EXPECT_EQ(MaskCells(), (std::vector<uint8_t>{1, 0, 0, 0, /**/ 0, 1, 1, 0, /**/ 0, 0, 0, 0}));
    // Missing cells match nothing, not even their own marker.
    Handle gaps = BuildValueLayer(4, 3, std::vector<float>(12, -9999.0f));
    ::UnionMask(gaps.get(), -9999);
    EXPECT_EQ(MaskCells(), (std::vector<uint8_t>{1, 0, 0, 0, /**/ 0, 1, 1, 0, /**/ 0, 0, 0, 0}));
}

TEST_F(Masks, UnionOrsOneIntoInsideBytes) {
    const uint8_t bytes[] = {2, 3, 0, 1};
    ::SetMask(bytes, 4, 1, 4);
    Handle layer = BuildValueLayer(4, 1, {9, 9, 9, 4});
    ::UnionMask(layer.get(), 9);
    // A match sets the lowest bit and keeps the others: 2 becomes 3, 3 stays 3 and 0 becomes 1.
    // Writing a plain 1 would lose the 2, and adding 1 would turn 3 into 4. The last cell holds 4,
    // not 9, so its byte is untouched.
    EXPECT_EQ(MaskCells(), (std::vector<uint8_t>{3, 3, 1, 1}));
}

TEST_F(Masks, UnionWithoutAMaskOrLayerChangesNothing) {
    Handle layer = BuildValueLayer(2, 1, {1, 1});
    ::UnionMask(layer.get(), 1);
    // Widening needs a mask to start from and does not create one.
    EXPECT_EQ(HasMask(), 0);
    const uint8_t bytes[] = {0, 1};
    ::SetMask(bytes, 2, 1, 2);
    Handle empty(LayerCreateCombination());
    ::UnionMask(empty.get(), 1);
    ::UnionMask(nullptr, 1);
    // Where SetCurrentMask clears the mask for a null handle or a handle without a layer,
    // UnionMask keeps it as it was.
    EXPECT_EQ(MaskCells(), (std::vector<uint8_t>{0, 1}));
}

TEST_F(Masks, InvalidHostGridsLeaveNoMask) {
    const uint8_t bytes[16] = {1};
    const struct {
        const char* name;
        const uint8_t* bytes;
        int32_t cols, rows, stride;
    } cases[] = {{"negative columns", bytes, -1, 2, 4},
                 {"negative rows", bytes, 2, -1, 4},
                 {"negative stride", bytes, 0, 2, -4},
                 {"stride below width", bytes, 4, 2, 3},
                 {"no bytes", nullptr, 2, 2, 2}};
    // Each case starts from a valid mask, so the check shows that a rejected grid also takes away
    // the earlier mask.
    for (const auto& c : cases) {
        ::SetMask(bytes, 1, 1, 1);
        ASSERT_EQ(HasMask(), 1);
        ::SetMask(c.bytes, c.cols, c.rows, c.stride);
        EXPECT_EQ(HasMask(), 0) << c.name;
    }
    ::SetMask(nullptr, 0, 0, 0);
    EXPECT_EQ(HasMask(), 1) << "an empty grid needs no bytes";
}

TEST_F(Masks, StatisticsCountOnlyInsideCellsWhenTheModeIsOn) {
    // Values 1..16 over 4 x 4; a 2 x 2 mask with its upper-left byte set
    // covers the upper-left 2 x 2 cells: 1, 2, 5, 6.
    std::vector<float> values(16);
    for (int i = 0; i < 16; ++i)
        values[i] = static_cast<float>(i + 1);
    Handle layer = BuildValueLayer(4, 4, values);
    const uint8_t bytes[] = {1, 0, 0, 0};
    ::SetMask(bytes, 2, 2, 2);
    float lo = 0, hi = 0;
    // The mask is already set at this point but the mode is off, so it has no effect on the range.
    LayerCompleteAndNormalize(layer.get(), 0);
    GetLayerValueRange(layer.get(), &lo, &hi);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 16.0f) << "mode off: every cell";
    // The mode has to be on before the statistics are computed again. Each mask cell stands for 2
    // x 2 layer cells, so the values 1, 2, 5 and 6 count and the upper end falls from 16 to 6.
    // Laid cell on cell, the mask would leave only the 1.
    SetCurrentMaskMode(1);
    LayerCompleteAndNormalize(layer.get(), 0);
    GetLayerValueRange(layer.get(), &lo, &hi);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 6.0f);
}

}  // namespace
}  // namespace tessella::test
