// The windows a raster is read in: whole blocks, every cell once.
#include "jobs/window_plan.h"

#include <gtest/gtest.h>

namespace tessella::jobs {
namespace {

TEST(WindowPlan, PlansCoverEveryCellOnceInWholeBlocks) {
    const struct {
        int32_t width, height, blockWidth, blockHeight;
        int64_t target;
    } cases[] = {{1, 1, 1, 1, 100},
                 {173, 131, 173, 1, 1000},
                 {150, 90, 32, 32, 1000},
                 {150, 90, 32, 32, 10},
                 {163840, 163840, 128, 128, kWindowCells},
                 {100000, 7, 256, 256, 500},
                 {8192, 8192, 8192, 1, kWindowCells},
                 {5, 300, 5, 7, 1}};
    for (const auto& c : cases) {
        const auto windows = PlanWindows(c.width, c.height, c.blockWidth, c.blockHeight, c.target);
        const std::string where = std::to_string(c.width) + " x " + std::to_string(c.height) +
                                  " in " + std::to_string(c.blockWidth) + " x " +
                                  std::to_string(c.blockHeight) + " blocks";
        EXPECT_EQ(CoverageProblem(windows, c.width, c.height), "") << where;
        for (const Window& w : windows) {
            EXPECT_EQ(w.column % c.blockWidth, 0) << where;
            EXPECT_EQ(w.row % std::min(c.blockHeight, c.height), 0) << where;
            EXPECT_LE(Cells(w), std::max<int64_t>(4 * c.target, int64_t{c.width} * c.blockHeight))
                << where;
        }
    }
}

TEST(WindowPlan, CoverageProblemsNameTheWindow) {
    const struct {
        std::vector<Window> windows;
        const char* says;
    } cases[] = {
        {{}, "no window covers the raster"},
        {{{0, 0, 10, 5}}, "50 of the raster's cells are in no window"},
        {{{0, 0, 10, 5}, {0, 5, 10, 6}}, "window 1 (column 0, row 5, 10 x 6) reaches beyond"},
        {{{0, 0, 10, 6}, {3, 5, 7, 5}, {0, 6, 3, 4}},
         "window 0 (column 0, row 0, 10 x 6) overlaps window 1"},
        {{{0, 0, 10, 10}, {2, 2, 0, 4}}, "window 1 (column 2, row 2, 0 x 4) holds no cell"},
        {{{-1, 0, 10, 10}}, "window 0 (column -1, row 0, 10 x 10) reaches beyond"},
    };
    for (const auto& c : cases) {
        const std::string problem = CoverageProblem(c.windows, 10, 10);
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
    EXPECT_EQ(CoverageProblem(FixedWindows(10, 10, 3, 4), 10, 10), "");
}

}  // namespace
}  // namespace tessella::jobs
