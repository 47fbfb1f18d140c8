// The windows a raster is read in, through the jobs library's C face: whole
// blocks, every cell once, in buffers the caller sizes; and each sentence of
// the coverage check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tessella_jobs.h"

namespace {

using Windows = std::vector<StatisticsWindow>;

// Asked once for the number, once for the windows, as a host does.
template <typename Fill>
Windows Listed(Fill fill) {
    // With no buffer and no room the call gives just the number of windows. The second call must
    // return the same number, so a fill that counts one way and writes another fails here. An
    // empty plan repeats the first call with capacity 0.
    Windows windows(static_cast<std::size_t>(fill(nullptr, 0)));
    EXPECT_EQ(fill(windows.data(), static_cast<int64_t>(windows.size())),
              static_cast<int64_t>(windows.size()));
    return windows;
}

Windows Plan(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight,
             int64_t target) {
    return Listed([&](StatisticsWindow* out, int64_t capacity) {
        return PlanStatisticsWindows(width, height, blockWidth, blockHeight, target, out, capacity);
    });
}

Windows Fixed(int32_t width, int32_t height, int32_t columns, int32_t rows) {
    return Listed([&](StatisticsWindow* out, int64_t capacity) {
        return FixedStatisticsWindows(width, height, columns, rows, out, capacity);
    });
}

// Asks for the sentence's length first, then for its text, and returns the text so that tests can
// compare it whole. An empty string means the windows cover the raster.
std::string Problem(const Windows& windows, int32_t width, int32_t height) {
    const int32_t length = WindowCoverageProblem(
        windows.data(), static_cast<int64_t>(windows.size()), width, height, nullptr, 0);
    // The length leaves out the terminator, so the buffer gets one byte more and the resize below
    // drops it again. The '?' fill makes any character left unwritten show up in the comparison.
    std::string text(static_cast<std::size_t>(length) + 1, '?');
    EXPECT_EQ(WindowCoverageProblem(windows.data(), static_cast<int64_t>(windows.size()), width,
                                    height, text.data(), length + 1),
              length);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

TEST(WindowPlan, PlansCoverEveryCellOnceInWholeBlocks) {
    // Single cells, one-row blocks, blocks that do not divide the raster, blocks taller than the
    // raster, and targets smaller than one block.
    const struct {
        int32_t width, height, blockWidth, blockHeight;
        int64_t target;
    } cases[] = {{1, 1, 1, 1, 100},
                 {173, 131, 173, 1, 1000},
                 {150, 90, 32, 32, 1000},
                 {150, 90, 32, 32, 10},
                 {163840, 163840, 128, 128, TESSELLA_JOBS_WINDOW_CELLS},
                 {100000, 7, 256, 256, 500},
                 {8192, 8192, 8192, 1, TESSELLA_JOBS_WINDOW_CELLS},
                 {5, 300, 5, 7, 1}};
    for (const auto& c : cases) {
        const Windows windows = Plan(c.width, c.height, c.blockWidth, c.blockHeight, c.target);
        const std::string where = std::to_string(c.width) + " x " + std::to_string(c.height) +
                                  " in " + std::to_string(c.blockWidth) + " x " +
                                  std::to_string(c.blockHeight) + " blocks";
        EXPECT_EQ(Problem(windows, c.width, c.height), "") << where;
        for (const StatisticsWindow& w : windows) {
            EXPECT_EQ(w.column % c.blockWidth, 0) << where;
            // A block may be taller than the raster, as 256 is over 7 rows. The smaller height is
            // then the step, and as rows run from 0 to 6, row 0 alone passes.
            EXPECT_EQ(w.row % std::min(c.blockHeight, c.height), 0) << where;
            // A window may hold up to four times the target, or one full row of blocks where that
            // is more. For 150 x 90 in 32 x 32 blocks with target 10 the limit is max(40, 150 *
            // 32) = 4800 cells. The product is taken in 64 bits because 163840 x 163840 cells do
            // not fit in 32.
            EXPECT_LE(int64_t{w.width} * w.height,
                      std::max<int64_t>(4 * c.target, int64_t{c.width} * c.blockHeight))
                << where;
        }
    }
}

TEST(WindowPlan, FixedWindowsAreCountedAndWrittenWithinTheBuffer) {
    // 10 x 10 in 3 x 4: four columns (3, 3, 3, 1) by three rows (4, 4, 2).
    EXPECT_EQ(CountStatisticsWindows(10, 10, 3, 4), 12);
    const Windows all = Fixed(10, 10, 3, 4);
    ASSERT_EQ(all.size(), 12u);
    // The last window takes what is left over on both axes: column 9 and row 8, one cell wide and
    // two high.
    const StatisticsWindow last = all.back();
    EXPECT_EQ((std::vector<int32_t>{last.column, last.row, last.width, last.height}),
              (std::vector<int32_t>{9, 8, 1, 2}));
    // Three windows of room, but a capacity of 2 is passed: the third holds the guard and must
    // keep its -7. The return value is still the full 12, so a caller can tell that its buffer was
    // short.
    StatisticsWindow few[3] = {};
    StatisticsWindow guard = {-7, -7, -7, -7};
    few[2] = guard;
    EXPECT_EQ(FixedStatisticsWindows(10, 10, 3, 4, few, 2), 12);
    // Windows are listed along a row first, so the second one starts at column 3 of row 0.
    EXPECT_EQ(few[1].column, 3);
    EXPECT_EQ(few[2].column, -7) << "written beyond the capacity given";
    // The count of a plan too fine to take is known without writing it.
    EXPECT_EQ(FixedStatisticsWindows(6000, 6000, 1, 1, nullptr, 0), 36000000);
    // A zero width, a zero column count and a negative height each give a plan of no windows, not
    // an error value.
    for (const auto& empty : {Fixed(0, 10, 3, 4), Fixed(10, 10, 0, 4), Fixed(10, -1, 3, 4)})
        EXPECT_TRUE(empty.empty());
}

TEST(WindowPlan, CoverageProblemsNameTheWindow) {
    // Each list is checked against a 10 x 10 raster. In the first overlap case the windows hold 60
    // + 35 + 12 = 107 cells, and the 7 extra are row 5 from column 3 on, so nothing is left
    // uncovered and the overlap is the one fault to report.
    const struct {
        Windows windows;
        const char* says;
    } cases[] = {
        {{}, "no window covers the raster"},
        {{{0, 0, 10, 5}}, "50 of the raster's cells are in no window"},
        {{{0, 0, 10, 5}, {0, 5, 10, 6}},
         "window 1 (column 0, row 5, 10 x 6) reaches beyond the raster's 10 x 10 cells"},
        {{{0, 0, 10, 6}, {3, 5, 7, 5}, {0, 6, 3, 4}},
         "window 0 (column 0, row 0, 10 x 6) overlaps window 1 (column 3, row 5, 7 x 5)"},
        {{{0, 0, 10, 10}, {2, 2, 0, 4}}, "window 1 (column 2, row 2, 0 x 4) holds no cell"},
        {{{-1, 0, 10, 10}},
         "window 0 (column -1, row 0, 10 x 10) reaches beyond the raster's 10 x 10 cells"},
        // Of windows in one row, the first listed is named first.
        {{{0, 0, 5, 10}, {4, 0, 2, 10}, {5, 0, 5, 10}},
         "window 0 (column 0, row 0, 5 x 10) overlaps window 1 (column 4, row 0, 2 x 10)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Problem(c.windows, 10, 10), c.says);
    EXPECT_EQ(Problem(Fixed(10, 10, 3, 4), 10, 10), "");
}

TEST(WindowPlan, ACoverageSentenceIsCutToTheBufferAndTerminated) {
    const Windows gap = {{0, 0, 10, 5}};
    char text[8];
    std::memset(text, 'x', sizeof text);
    // The full sentence has 41 characters and that is what is returned, though a capacity of 6
    // leaves room for five and the terminator. The byte after them must stay 'x'.
    EXPECT_EQ(WindowCoverageProblem(gap.data(), 1, 10, 10, text, 6), 41);
    EXPECT_STREQ(text, "50 of");
    EXPECT_EQ(text[6], 'x');
    // A raster of 10 x 100 leaves 950 cells uncovered instead of 50, so the sentence is one digit
    // longer.
    EXPECT_EQ(WindowCoverageProblem(gap.data(), 1, 10, 100, text, sizeof text), 42);
}

}  // namespace
