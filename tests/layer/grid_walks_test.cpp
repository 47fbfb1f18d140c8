// The vector grid walks against their one-cell-at-a-time definitions, bit for
// bit, on every instruction set this machine can run: row widths 0 to 200
// (every lane position and every batch boundary of 64 cells), rows that
// start at odd addresses, and special values in every lane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "layer/classes.h"
#include "layer/mask.h"
#include "layer/statistics.h"
#include "layer/window_figures.h"
#include "support/instruction_sets.h"
#include "support/layer_maker.h"

namespace tessella {
namespace {

using test::ForEachInstructionSet;
using test::MakeValueLayer;

// 1 when every valid value is whole: what an opening decides from its scan.
uint8_t WholeNumbers(const DiskLayer& layer) {
    return ScanValidValues(layer).fractional ? 0 : 1;
}
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// An ordinary whole number that the random whole cells can also take, so no-data cells turn up
// among plain values and not just from the list of specials.
constexpr float kNoData = 7.0f;
// Three batches of 64 cells and 8 more, so full batches and the remainder after them are both
// walked.
constexpr int32_t kWidestRow = 200;

// Comparing bits tells 0.0 from -0.0 and lets a NaN equal the same NaN; comparing floats with ==
// would do neither.
uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Cells mixing every special value with ordinary whole and fractional ones.
std::vector<float> MixedCells(std::size_t count, uint32_t seed, bool withInfinities) {
    // Values at the edges of the rules under test: -0.5 truncates to 0, 999.99994 to the last
    // category and 1000 is just past it; 255 and 256 lie either side of a byte; 3e9 exceeds a
    // 32-bit integer; 8388607.5 is the largest float with a fraction; 1e-40 is subnormal.
    const float specials[] = {0.0f,  -0.0f,      kNaN,    kNoData, -9999.0f,   -128.0f,
                              -0.5f, 999.99994f, 1000.0f, -1.0f,   8388607.5f, 3e9f,
                              kInf,  -kInf,      1e-40f,  255.0f,  256.0f,     -3.0f};
    std::vector<float> cells(count);
    for (float& v : cells) {
        // A fixed recurrence, wrapping in unsigned arithmetic, so a seed gives the same cells on
        // every run and a failure can be repeated. The low 8 bits are dropped below because they
        // repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        const uint32_t pick = seed >> 8;
        // About a third of the cells are special, a third whole from -1000 to 999, and a third
        // sevenths. The index uses pick / 3 because pick is a multiple of 3 here: pick % 18 would
        // reach just six of the 18 specials.
        if (pick % 3 == 0)
            v = specials[(pick / 3) % (sizeof specials / sizeof specials[0])];
        else if (pick % 3 == 1)
            v = static_cast<float>(pick % 2000) - 1000.0f;
        else
            v = static_cast<float>(pick % 20000) / 7.0f - 1400.0f;
        // Infinities make the mean and the squared deviations non-finite, so callers that compare
        // those within a tolerance ask for cells without them.
        if (!withInfinities && std::isinf(v)) v = 2.0f;
    }
    return cells;
}

// A layer whose rows start one float past an aligned address, so no load
// lines up with a vector boundary by accident.
struct OffsetLayer {
    // The layer and the shifted copies of its rows travel together, since RowSwap points the
    // layer's row table into the storage.
    test::LayerPtr layer;
    std::vector<std::vector<float>> storage;
};

OffsetLayer MakeOffsetLayer(int32_t width, int32_t height, const std::vector<float>& cells,
                            float noData) {
    OffsetLayer made{MakeValueLayer(width, height, cells, noData), {}};
    for (int32_t r = 0; r < height; ++r) {
        // One float more than the row, with the cells copied from the second on. For width 0 this
        // still leaves a one-float row, so the address one past its start stays valid.
        made.storage.emplace_back(static_cast<std::size_t>(width) + 1);
        std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(r) * width, width,
                    made.storage.back().begin() + 1);
    }
    // The rows the heap gave stay allocated (and are released with the
    // layer); the table points into the offset copies while the test runs.
    return made;
}

// Points the layer's rows at the shifted copies for as long as it lives. Declare it after the
// OffsetLayer it takes, so that it is destroyed first and can still reach both the layer and the
// storage.
struct RowSwap {
    DiskLayer& layer;
    std::vector<float*> original;
    explicit RowSwap(OffsetLayer& made) : layer(*made.layer) {
        for (int32_t r = 0; r < layer.height; ++r) {
            original.push_back(layer.rows[r]);
            layer.rows[r] = made.storage[static_cast<std::size_t>(r)].data() + 1;
        }
    }
    // The storage is destroyed before the layer, being the later member, so without this the layer
    // would be released with a row table pointing into freed memory.
    ~RowSwap() {
        for (int32_t r = 0; r < layer.height; ++r)
            layer.rows[r] = original[static_cast<std::size_t>(r)];
    }
};

// ---- The one-cell definitions -------------------------------------------

struct Statistics {
    // The zeros are also the expected result when no cell is counted, as for a layer of width 0.
    float lo = 0, hi = 0;
    int32_t histogram[128] = {};
    int64_t count = 0;
    // Held wider than the pass's doubles where the platform's long double allows it, so that the
    // reference adds little rounding of its own.
    long double mean = 0, squares = 0;  // two passes in long double
};

// First counted cell sets both ends, strict comparisons after; bins as
// ((v - lo) * 128) / (hi - lo), non-finite to 0, clamped to 0..127.
Statistics ReferenceStatistics(const DiskLayer& layer, const std::vector<uint8_t>* inside) {
    Statistics s;
    bool first = true;
    // A null mask counts every valid cell. Otherwise the mask has one byte per layer cell, row
    // after row at the layer's own width, without padding.
    auto counted = [&](int32_t r, int32_t c) {
        return IsValidValue(layer.rows[r][c], layer.noData) &&
               (!inside || (*inside)[static_cast<std::size_t>(r) * layer.width + c]);
    };
    for (int32_t r = 0; r < layer.height; ++r)
        for (int32_t c = 0; c < layer.width; ++c) {
            if (!counted(r, c)) continue;
            const float v = layer.rows[r][c];
            // Strict comparisons keep the first of two equal ends. Since the tests compare bits,
            // this settles the sign of a zero: after 0.0 has become the minimum, a later -0.0 does
            // not replace it.
            if (first) {
                s.lo = s.hi = v;
                first = false;
            } else if (v < s.lo) {
                s.lo = v;
            } else if (v > s.hi) {
                s.hi = v;
            }
        }
    // With nothing counted the range has no ends and the mean below would divide by zero, so the
    // all-zero figures are returned as they are.
    if (first) return s;
    for (int32_t r = 0; r < layer.height; ++r)
        for (int32_t c = 0; c < layer.width; ++c)
            if (counted(r, c)) {
                ++s.count;
                s.mean += layer.rows[r][c];
            }
    s.mean /= static_cast<long double>(s.count);
    // The deviations need the finished mean, hence a walk of their own after the one that sums the
    // values.
    for (int32_t r = 0; r < layer.height; ++r)
        for (int32_t c = 0; c < layer.width; ++c)
            if (counted(r, c))
                s.squares += (layer.rows[r][c] - s.mean) * (layer.rows[r][c] - s.mean);
    for (int32_t r = 0; r < layer.height; ++r)
        for (int32_t c = 0; c < layer.width; ++c) {
            if (!counted(r, c)) continue;
            // Bins need the final range, so they come after it. With lo 5 and hi 42.5, the value 5
            // gives 0 and 42.5 gives 37.5 * 128 / 37.5 = 128, which is clamped to bin 127. The
            // multiplication comes before the division; the other order could round a cell into a
            // neighbouring bin.
            const float t = ((layer.rows[r][c] - s.lo) * 128.0f) / (s.hi - s.lo);
            int bin = 0;
            // When all values are equal this is 0 / 0, a NaN, and belongs in bin 0. Without the
            // test, std::min would turn the NaN into 127 and the cell would land in the last bin.
            if (std::isfinite(t))
                bin = static_cast<int>(std::max(0.0f, std::min(127.0f, std::floor(t))));
            ++s.histogram[bin];
        }
    return s;
}

// The pass's moments against the reference: the count exactly, the mean and
// the squared deviations to a few units of double rounding per cell.
void ExpectMoments(const DiskLayer& layer, const Statistics& expected, const std::string& where) {
    EXPECT_EQ(layer.countedCells, expected.count) << "count, " << where;
    // An empty count must leave exact zeros, not the NaN of a division by zero.
    if (expected.count == 0) {
        EXPECT_EQ(layer.countedMean, 0.0) << where;
        EXPECT_EQ(layer.countedSquares, 0.0) << where;
        return;
    }
    // The mean's tolerance follows the largest magnitude in the range and not the mean itself,
    // which can cancel to nearly 0 among large values. For cells between -1000 and 999 it is
    // 1e-10.
    const double scale = std::max(std::fabs(static_cast<double>(layer.minValue)),
                                  std::fabs(static_cast<double>(layer.maxValue)));
    EXPECT_NEAR(layer.countedMean, static_cast<double>(expected.mean), 1e-13 * scale)
        << "mean, " << where;
    // The small constant gives a margin when the expected sum is 0 or nearly so, where a purely
    // relative tolerance would leave none.
    EXPECT_NEAR(layer.countedSquares, static_cast<double>(expected.squares),
                1e-12 * static_cast<double>(expected.squares) + 1e-20)
        << "squared deviations, " << where;
}

// The test is written as "not equal to 0" so that a NaN difference also counts as not whole: an
// infinity minus its own floor is NaN, so a valid infinity makes the answer 0.
uint8_t ReferenceWhole(const std::vector<float>& cells, float noData) {
    for (float v : cells)
        if (IsValidValue(v, noData) && !(v - std::floor(v) == 0.0f)) return 0;
    return 1;
}

// Takes no no-data value: just -128 and NaN are left out, and a cell holding the layer's no-data
// value is part of the range and is rescaled like any other. The cells are passed by value and
// rewritten in the copy.
std::vector<float> ReferenceNormalize(std::vector<float> cells) {
    bool first = true;
    double lo = 0, hi = 0;
    for (float v : cells) {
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
    if (first) return cells;
    // The factor is rounded to float and widened again before use, and that rounding shows in the
    // result's bits: for a range of 10 it is the float nearest 0.1, not the double. When all
    // values are equal the factor is 1, so each cell becomes 0 and nothing is divided by zero.
    const double s = lo == hi ? 1.0 : static_cast<double>(static_cast<float>(1.0 / (hi - lo)));
    // The same two exclusions as in the range walk, so -128 and NaN cells keep their bits.
    for (float& v : cells)
        if (v != -128.0f && v == v) v = static_cast<float>((static_cast<double>(v) - lo) * s);
    return cells;
}

// Keeps the low byte of the truncated value: 255 stays 255, 256 becomes 0 and -3 becomes 253. A
// cell without a valid value also gives 0, so a 0 does not tell the two apart.
uint8_t ReferenceBin(float v, float noData) {
    return IsValidValue(v, noData) ? static_cast<uint8_t>(TruncateToInt32(v) & 0xFF) : 0;
}

// One flag for each whole number from 0 to 999. Truncation goes toward zero, so -0.5 sets flag 0
// and 999.99994 sets flag 999, while -1 and 1000 set none.
std::vector<uint16_t> ReferenceCategories(const std::vector<float>& cells, float noData) {
    std::vector<uint16_t> flags(1000, 0);
    for (float v : cells) {
        if (!IsValidValue(v, noData)) continue;
        const int32_t k = TruncateToInt32(v);
        if (k >= 0 && k <= 999) flags[static_cast<std::size_t>(k)] = 1;
    }
    return flags;
}

// ---- The walks against them ---------------------------------------------

// The histogram alone over the pass's range gives the pass's counts, and
// the pass without the histogram its range and moments, bit for bit.
void ExpectUnbinnedAgrees(DiskLayer& layer, const std::string& where) {
    int64_t alone[128];
    // Needs the minimum and maximum that a ComputeStatistics call has just left in the layer, so
    // this helper must run after one.
    CountHistogramInRange(layer, layer.minValue, layer.maxValue, alone);
    for (int bin = 0; bin < 128; ++bin)
        ASSERT_EQ(alone[bin], layer.histogram[bin]) << "bin " << bin << " alone, " << where;
    // The second pass writes its figures into the same layer, so the first pass's are kept in a
    // copy. The copy shares the rows and is used just for its figures.
    const DiskLayer binned = layer;
    ComputeStatisticsUnbinned(layer, nullptr);
    EXPECT_EQ(BitsOf(layer.minValue), BitsOf(binned.minValue)) << "unbinned minimum, " << where;
    EXPECT_EQ(BitsOf(layer.maxValue), BitsOf(binned.maxValue)) << "unbinned maximum, " << where;
    EXPECT_EQ(layer.countedCells, binned.countedCells) << where;
    // Compared as bytes because cells with infinities can leave a NaN here, which would not equal
    // itself under ==.
    EXPECT_EQ(std::memcmp(&layer.countedMean, &binned.countedMean, sizeof(double)), 0)
        << "unbinned mean " << layer.countedMean << " vs " << binned.countedMean << ", " << where;
    EXPECT_EQ(std::memcmp(&layer.countedSquares, &binned.countedSquares, sizeof(double)), 0)
        << "unbinned squares, " << where;
    for (int bin = 0; bin < 128; ++bin)
        ASSERT_EQ(layer.histogram[bin], 0) << "unbinned bin " << bin << ", " << where;
    // The unbinned pass cleared the histogram; this puts the full pass's counts back, so the
    // caller's layer is as it was.
    std::memcpy(layer.histogram, binned.histogram, sizeof layer.histogram);
}

TEST(GridWalks, EveryWidthMatchesTheOneCellDefinitions) {
    // The reference functions are plain loops, so the same expected values serve for each
    // instruction set and a difference points at that set's walk.
    ForEachInstructionSet([](const std::string& set) {
        // A NaN no-data value excludes nothing beyond the NaN cells.
        for (const float noData : {kNoData, kNaN})
            for (int32_t width = 0; width <= kWidestRow; ++width) {
                for (int32_t height : {1, 3}) {
                    const std::string where = set + ", width " + std::to_string(width) +
                                              ", height " + std::to_string(height) + ", no-data " +
                                              std::to_string(noData);
                    const auto count = static_cast<std::size_t>(width) * height;
                    // The seed depends on both width and height, and infinities are let in at even
                    // widths alone. Odd widths therefore always have finite moments to compare.
                    const std::vector<float> cells = MixedCells(
                        count, static_cast<uint32_t>(width * 31 + height), width % 2 == 0);
                    OffsetLayer made = MakeOffsetLayer(width, height, cells, noData);
                    // From here on layer.rows holds the shifted rows, while the cells vector keeps
                    // the original values for the reference functions.
                    RowSwap swap(made);
                    DiskLayer& layer = *made.layer;

                    ComputeStatistics(layer, CurrentMask{});
                    const Statistics expected = ReferenceStatistics(layer, nullptr);
                    EXPECT_EQ(BitsOf(layer.minValue), BitsOf(expected.lo)) << "minimum, " << where;
                    EXPECT_EQ(BitsOf(layer.maxValue), BitsOf(expected.hi)) << "maximum, " << where;
                    EXPECT_TRUE(
                        std::equal(expected.histogram, expected.histogram + 128, layer.histogram))
                        << "histogram, " << where;
                    // An infinite end makes the mean infinite or NaN, and a tolerance means
                    // nothing then. Even widths that happened to draw no valid infinity are still
                    // compared.
                    if (!std::isinf(expected.lo) && !std::isinf(expected.hi))
                        ExpectMoments(layer, expected, where);
                    ExpectUnbinnedAgrees(layer, where);
                    const kernels::RangeScan scan = ScanValidValues(layer);
                    EXPECT_EQ(scan.fractional, ReferenceWhole(cells, noData) == 0) << where;

                    // The 0xAB fill shows both faults: a cell the walk skipped keeps it, unless
                    // that is its true bin, and a write into the padding destroys it.
                    std::vector<uint8_t> bins(
                        static_cast<std::size_t>(PaddedStride(width)) * height, 0xAB);
                    layer.bins = bins.data();
                    layer.binStride = PaddedStride(width);
                    MarkClassifiedData(layer);
                    // The bins belong to the vector above, so the layer must let go of them before
                    // the vector is freed at the end of this round.
                    layer.bins = nullptr;
                    for (int32_t r = 0; r < height; ++r)
                        for (int32_t c = 0; c < width; ++c)
                            ASSERT_EQ(bins[static_cast<std::size_t>(r) * PaddedStride(width) + c],
                                      ReferenceBin(cells[static_cast<std::size_t>(r) * width + c],
                                                   noData))
                                << "bin of cell " << c << " row " << r << ", " << where;
                    // The padding of each bin row is never written.
                    for (int32_t r = 0; r < height; ++r)
                        for (int32_t c = width; c < PaddedStride(width); ++c)
                            ASSERT_EQ(bins[static_cast<std::size_t>(r) * PaddedStride(width) + c],
                                      0xAB);

                    // Filled with 9, which is neither answer, so the walk has to write the zeros
                    // as well as the ones.
                    std::vector<uint16_t> flags(1000, 9);
                    GetCategories(&layer, flags.data());
                    EXPECT_EQ(flags, ReferenceCategories(cells, noData)) << where;

                    // Must come last: it overwrites the rows, and the walks above need the
                    // original values. The expected cells are worked out from the untouched
                    // vector.
                    NormalizeValues(layer);
                    const std::vector<float> normalized = ReferenceNormalize(cells);
                    for (int32_t r = 0; r < height; ++r)
                        for (int32_t c = 0; c < width; ++c)
                            ASSERT_EQ(BitsOf(layer.rows[r][c]),
                                      BitsOf(normalized[static_cast<std::size_t>(r) * width + c]))
                                << "rescaled cell " << c << " row " << r << ", " << where;
                }
            }
    });
}

// Whole values counted per value: every width and lane position, missing
// cells of every kind skipped, against a plain count.
TEST(GridWalks, WholeValuesCountedInEveryLane) {
    ForEachInstructionSet([](const std::string& set) {
        for (int32_t width = 0; width <= kWidestRow; ++width) {
            std::vector<float> cells;
            std::vector<int64_t> expected(16, 0);
            for (int32_t c = 0; c < 2 * width; ++c) {
                // 7 and 19 share no factor, so any 19 neighbouring cells take each k once, and
                // adding the width shifts the pattern from one row length to the next. Values 0 to
                // 15 of k stand for -3 to 12, and 16 to 18 for the missing kinds.
                const int k = (c * 7 + width) % 19;
                const float v = k == 16   ? kNaN
                                : k == 17 ? -9999.0f
                                : k == 18 ? kNoData
                                : k == 3  ? -0.0f
                                          : static_cast<float>(k - 3);
                cells.push_back(v);
                // k = 10 gives 7.0, which is the no-data value, so that slot must stay 0 even
                // though k is in range. The -0.0 made for k = 3 counts as 0.
                if (k < 16 && v != kNoData) ++expected[static_cast<std::size_t>(k)];
            }
            auto layer = MakeValueLayer(width, 2, cells, kNoData);
            std::vector<int64_t> counts(16, 0);
            // The first value is -3 and there are 16 slots, so the value v is counted in slot v +
            // 3: -3 in slot 0 and 12 in slot 15.
            ASSERT_TRUE(CountWholeValues(*layer, -3, 16, counts.data())) << set << " " << width;
            EXPECT_EQ(counts, expected) << set << ", width " << width;
        }
    });
}

// A walk whose only match, or only fractional value, lies in one lane
// position: each position of the widest row is tried on its own.
TEST(GridWalks, ALoneCellIsFoundInEveryPosition) {
    ForEachInstructionSet([](const std::string& set) {
        // Widths on either side of 8 and of 64 cells, then longer rows that end in a remainder, so
        // the lone cell falls in full batches as well as in what follows them.
        for (int32_t width : {1, 7, 8, 9, 63, 64, 65, 129, kWidestRow}) {
            for (int32_t at = 0; at < width; ++at) {
                const std::string where =
                    set + ", width " + std::to_string(width) + ", cell " + std::to_string(at);
                std::vector<float> cells(static_cast<std::size_t>(width), 5.0f);
                cells[static_cast<std::size_t>(at)] = 42.5f;
                auto layer = MakeValueLayer(width, 1, cells, kNoData);
                EXPECT_EQ(WholeNumbers(*layer), 0) << where;
                ComputeStatistics(*layer, CurrentMask{});
                EXPECT_EQ(layer->maxValue, 42.5f) << where;
                // Alone in its row the value is the whole range: bin 0.
                EXPECT_EQ(layer->histogram[width > 1 ? 127 : 0], 1) << where;

                // A mask is derived from a whole value, so the cell becomes 42.0 and a new layer
                // is made from the changed cells.
                cells[static_cast<std::size_t>(at)] = 42.0f;
                layer = MakeValueLayer(width, 1, cells, kNoData);
                CurrentMask mask;
                SetCurrentMask(mask, layer.get(), 42);
                ASSERT_NE(mask.maskBytes, nullptr);
                for (int32_t c = 0; c < width; ++c)
                    ASSERT_EQ(mask.maskBytes[c], c == at ? 1 : 0) << where;
                // A single match must give bounds one cell wide at its own column, which fails if
                // a walk reports the start of its batch instead.
                EXPECT_EQ(mask.maskBounds.left, at) << where;
                EXPECT_EQ(mask.maskBounds.width, 1) << where;
                std::vector<uint16_t> flags(1000);
                GetCategories(layer.get(), flags.data());
                EXPECT_EQ(flags[42], 1) << where;
                // In a row of one cell the 42 has replaced the only 5, so flag 5 must stay 0.
                EXPECT_EQ(flags[5], width > 1 ? 1 : 0) << where;
                // These bytes came from SetCurrentMask, so ClearMask ends the mask. Tests that
                // lend a mask their own vector set the pointer to null instead.
                ClearMask(mask);
            }
        }
    });
}

// A single value is the only one that could set a category: the truncation
// rule decides it alone, in any lane and any row width.
TEST(GridWalks, SingleValueCategories) {
    struct Case {
        float value;
        // The pairs sit on both sides of each limit: 999.99994 still truncates to 999 while 1000
        // is out, and -0.99999994 still truncates to 0 while -1 is out.
        int32_t flag;  // -1: none
    } cases[] = {{1000.0f, -1},  {999.99994f, 999}, {-0.5f, 0},    {-0.99999994f, 0}, {-1.0f, -1},
                 {0.0f, 0},      {-0.0f, 0},        {998.5f, 998}, {1e10f, -1},       {kNaN, -1},
                 {-9999.0f, -1}, {kNoData, -1},     {kInf, -1}};
    ForEachInstructionSet([&](const std::string& set) {
        for (const Case& c : cases)
            for (int32_t width : {1, 5, 8, 64, 67, 131}) {
                // Both rows hold the same value in each cell, so a wrong flag from any lane or
                // from the remainder cannot be hidden by a right one elsewhere.
                auto layer = MakeValueLayer(
                    width, 2, std::vector<float>(static_cast<std::size_t>(width) * 2, c.value),
                    kNoData);
                std::vector<uint16_t> flags(1000, 9);
                GetCategories(layer.get(), flags.data());
                std::vector<uint16_t> expected(1000, 0);
                if (c.flag >= 0) expected[static_cast<std::size_t>(c.flag)] = 1;
                EXPECT_EQ(flags, expected) << set << ", value " << c.value << ", width " << width;
            }
    });
}

// Deriving and widening a mask: the bytes are 1 exactly where the cell holds
// the value, the padding stays 0, and the bounds are those of the matches.
TEST(GridWalks, DerivedMaskBytesAndBounds) {
    ForEachInstructionSet([](const std::string& set) {
        for (int32_t width = 0; width <= kWidestRow; width += 1) {
            // Heights run from 1 to 5 with the width, so the top and bottom bounds are tried as
            // well as the sides.
            const int32_t height = 1 + width % 5;
            const auto count = static_cast<std::size_t>(width) * height;
            std::vector<float> cells(count);
            uint32_t seed = static_cast<uint32_t>(width) + 99;
            for (float& v : cells) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<float>((seed >> 8) % 9);  // 0..8, about one in nine is 4
            }
            auto layer = MakeValueLayer(width, height, cells, -1.0f);
            CurrentMask mask;
            SetCurrentMask(mask, layer.get(), 4);
            ASSERT_NE(mask.maskBytes, nullptr);
            const int32_t stride = PaddedStride(width);
            // Starting values that any match replaces: left begins past the last column and the
            // others at -1. A top still at -1 after the walk means that no cell matched.
            int32_t left = width, right = -1, top = -1, bottom = -1;
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = 0; c < stride; ++c) {
                    // The walk covers the padding too, where no match is expected. The width test
                    // comes first so that a padding column does not read a cell of the next row,
                    // or one past the end.
                    const bool match =
                        c < width && cells[static_cast<std::size_t>(r) * width + c] == 4.0f;
                    ASSERT_EQ(mask.maskBytes[static_cast<std::size_t>(r) * stride + c],
                              match ? 1 : 0)
                        << set << ", width " << width << ", cell " << c << " row " << r;
                    if (!match) continue;
                    left = std::min(left, c);
                    right = std::max(right, c);
                    // Rows are walked downward, so the first match fixes the top and each later
                    // one moves the bottom.
                    if (top < 0) top = r;
                    bottom = r;
                }
            // Copied before RecomputeMaskBounds replaces them, so that the bounds found while
            // deriving can be held against those found from the bytes.
            const MaskBounds derived = mask.maskBounds;
            RecomputeMaskBounds(mask);
            EXPECT_EQ(derived.left, mask.maskBounds.left) << set << ", width " << width;
            EXPECT_EQ(derived.top, mask.maskBounds.top) << set << ", width " << width;
            EXPECT_EQ(derived.width, mask.maskBounds.width) << set << ", width " << width;
            EXPECT_EQ(derived.height, mask.maskBounds.height) << set << ", width " << width;
            // Without a match, as at width 0, no fixed bounds are demanded; the two ways of
            // finding them must merely agree, which was checked above.
            if (top >= 0) {
                EXPECT_EQ(derived.left, left);
                EXPECT_EQ(derived.width, right - left + 1);
                EXPECT_EQ(derived.top, top);
                EXPECT_EQ(derived.height, bottom - top + 1);
            }

            // Widening ORs 1 into the bytes of the new value's cells only.
            UnionMask(mask, *layer, 8);
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = 0; c < width; ++c) {
                    // Cells with 4 must keep their 1 while those with 8 gain one, which shows that
                    // widening adds to the mask and does not replace it.
                    const float v = cells[static_cast<std::size_t>(r) * width + c];
                    ASSERT_EQ(mask.maskBytes[static_cast<std::size_t>(r) * stride + c],
                              v == 4.0f || v == 8.0f ? 1 : 0)
                        << set << ", widened, width " << width;
                }
            ClearMask(mask);
        }
    });
}

// The masked statistics count exactly the cells of a per-cell stretched mask,
// for masks smaller and larger than the layer along each axis.
TEST(GridWalks, NonSquareMasksStretchedBothWays) {
    // Each axis is tried both ways, and separately: 9 x 20 cells under 50 x 5 shrinks the mask
    // across and stretches it down.
    struct Shape {
        int32_t layerWidth, layerHeight, maskCols, maskRows;
    } shapes[] = {{37, 11, 3, 7}, {9, 20, 50, 5}, {70, 3, 13, 40},
                  {5, 66, 66, 5}, {64, 2, 65, 1}, {129, 4, 2, 9}};
    for (const Shape& s : shapes) {
        const auto count = static_cast<std::size_t>(s.layerWidth) * s.layerHeight;
        const std::vector<float> cells = MixedCells(count, static_cast<uint32_t>(count), false);
        auto layer = MakeValueLayer(s.layerWidth, s.layerHeight, cells, kNoData);
        // The three extra bytes of each row stay 0, so a walk that took the column count for the
        // stride would read shifted rows and count other cells.
        const int32_t stride = s.maskCols + 3;  // a stride wider than the row
        std::vector<uint8_t> bytes(static_cast<std::size_t>(stride) * s.maskRows, 0);
        // About one byte in four is 0. Row and column have different factors, so mixing up the
        // axes changes the pattern.
        for (int32_t r = 0; r < s.maskRows; ++r)
            for (int32_t c = 0; c < s.maskCols; ++c)
                bytes[static_cast<std::size_t>(r) * stride + c] = (r * 3 + c * 5) % 4 != 0;
        CurrentMask mask;
        mask.maskBytes = bytes.data();
        mask.maskCols = s.maskCols;
        mask.maskRows = s.maskRows;
        mask.maskStride = stride;
        mask.maskMode = 1;
        ComputeStatistics(*layer, mask);
        std::vector<uint8_t> inside(count);
        for (int32_t r = 0; r < s.layerHeight; ++r)
            for (int32_t c = 0; c < s.layerWidth; ++c) {
                // Integer division picks the mask cell: with 37 columns under 3, column 12 gives
                // 36 / 37 = 0 and column 13 gives 39 / 37 = 1. With 9 columns under 50, column 1
                // reads mask column 5, and columns 1 to 4 are passed over.
                const auto mr = static_cast<int64_t>(r) * s.maskRows / s.layerHeight;
                const auto mc = static_cast<int64_t>(c) * s.maskCols / s.layerWidth;
                inside[static_cast<std::size_t>(r) * s.layerWidth + c] =
                    bytes[static_cast<std::size_t>(mr * stride + mc)] != 0;
            }
        const Statistics expected = ReferenceStatistics(*layer, &inside);
        const std::string where = std::to_string(s.layerWidth) + "x" +
                                  std::to_string(s.layerHeight) + " under " +
                                  std::to_string(s.maskCols) + "x" + std::to_string(s.maskRows);
        EXPECT_EQ(BitsOf(layer->minValue), BitsOf(expected.lo)) << where;
        EXPECT_EQ(BitsOf(layer->maxValue), BitsOf(expected.hi)) << where;
        EXPECT_TRUE(std::equal(expected.histogram, expected.histogram + 128, layer->histogram))
            << where;
        ExpectMoments(*layer, expected, where);
        // The bytes belong to the vector, so the mask lets go of them before it goes out of scope.
        mask.maskBytes = nullptr;
    }
}

// Everything a pass gives, bit for bit.
struct PassResult {
    // The ends are kept as bits, so equality also covers the sign of a zero.
    uint32_t lo, hi;
    std::vector<int32_t> histogram;
    int64_t count;
    double mean, squares;
    bool operator==(const PassResult& other) const {
        // The two moments are compared as bytes: a NaN from infinite cells must match itself,
        // which == would deny.
        return lo == other.lo && hi == other.hi && histogram == other.histogram &&
               count == other.count && std::memcmp(&mean, &other.mean, sizeof mean) == 0 &&
               std::memcmp(&squares, &other.squares, sizeof squares) == 0;
    }
};

// Each pass overwrites the layer's figures, so they are copied out here and results from different
// band counts can be held side by side.
PassResult PassOn(DiskLayer& layer, const CurrentMask& mask, int32_t bands) {
    EXPECT_TRUE(ComputeStatistics(layer, mask, nullptr, bands));
    return {BitsOf(layer.minValue),
            BitsOf(layer.maxValue),
            std::vector<int32_t>(layer.histogram, layer.histogram + 128),
            layer.countedCells,
            layer.countedMean,
            layer.countedSquares};
}

// The pass (and the category walk) split over threads gives exactly the
// one-thread result: rows of
// several widths and heights (more rows than the pass has chunks, and fewer),
// missing cells by value and by NaN, masks stretched up and down.
TEST(GridWalks, ThreadedStatisticsMatchOneThread) {
    struct MaskShape {
        const char* name;
        int32_t cols, rows;  // 0: no mask
    } masks[] = {{"no mask", 0, 0}, {"smaller mask", 5, 3}, {"larger mask", 300, 150}};
    for (const float noData : {kNoData, kNaN})
        for (int32_t width : {0, 1, 3, 63, 64, 65, 129, kWidestRow})
            for (int32_t height : {1, 5, 64, 67, 130})
                for (const MaskShape& shape : masks) {
                    const auto count = static_cast<std::size_t>(width) * height;
                    // Infinities are let in at odd heights. They may leave NaN moments, which is
                    // fine here because results are compared by their bits and not within a
                    // tolerance.
                    const std::vector<float> cells =
                        MixedCells(count, static_cast<uint32_t>(width * 7 + height), height % 2);
                    auto layer = MakeValueLayer(width, height, cells, noData);
                    // One byte wider than the row, so stride and column count differ. Without a
                    // mask the byte vector is empty, as its row count is 0.
                    const int32_t stride = shape.cols + 1;
                    std::vector<uint8_t> bytes(static_cast<std::size_t>(stride) * shape.rows);
                    // Every fifth byte is 0, starting with the first, and the rest are 1. The
                    // spare byte of each row is filled too, so reading it by mistake can change
                    // the counts.
                    for (std::size_t i = 0; i < bytes.size(); ++i)
                        bytes[i] = (i * 7) % 5 != 0;
                    CurrentMask mask;
                    if (shape.cols > 0) {
                        mask.maskBytes = bytes.data();
                        mask.maskCols = shape.cols;
                        mask.maskRows = shape.rows;
                        mask.maskStride = stride;
                        mask.maskMode = 1;
                    }
                    const std::string where = std::to_string(width) + "x" + std::to_string(height) +
                                              ", " + shape.name + ", no-data " +
                                              std::to_string(noData);
                    // The result of one band is the yardstick for the others; whether it is right
                    // in itself is left to the tests against the one-cell definitions.
                    const PassResult alone = PassOn(*layer, mask, 1);
                    std::vector<uint16_t> flags(1000, 9), threadedFlags(1000, 9);
                    GetCategories(layer.get(), flags.data(), 1);
                    // Eight bands are more than the rows of the layers 1 and 5 high, so a split
                    // with less than one row per band is tried too.
                    for (int32_t bands : {2, 3, 8}) {
                        // Sums of doubles round differently when they are grouped differently, so
                        // this equality holds only while the grouping does not depend on the
                        // number of bands. A change that adds up one partial sum per band would
                        // break it.
                        EXPECT_TRUE(PassOn(*layer, mask, bands) == alone)
                            << bands << " bands, " << where;
                        // The flags are not refilled between band counts, so each call must write
                        // them all afresh for the comparison to mean anything; a leftover 1 from
                        // the previous count would look right.
                        GetCategories(layer.get(), threadedFlags.data(), bands);
                        EXPECT_EQ(threadedFlags, flags)
                            << "categories, " << bands << " bands, " << where;
                    }
                    mask.maskBytes = nullptr;
                }
}

}  // namespace
}  // namespace tessella
