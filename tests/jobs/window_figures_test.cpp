// Window figures through the jobs library's C face: a raster measured window
// by window and merged gives the whole opening's figures, and the program's
// job on its workers gives that merge bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella.h"
#include "tessella_jobs.h"

namespace {

using tessella::test::Handle;
// Neither side is a multiple of the 16-cell blocks or of the window sizes used below, so partial
// windows occur at the right and bottom edges: 61 = 8 x 7 + 5 columns, 37 = 7 x 5 + 2 rows.
constexpr int kWidth = 61, kHeight = 37;

struct Raster {
    const char* name;
    GDALDataType type;
    // Has to match the type: true floors the cells and leaves out NaN, which an integer raster
    // cannot hold. It is also the wholeNumbers result the first test expects.
    bool whole;
};

std::string WriteCells(const tessella::test::TempDir& dir, const Raster& r) {
    tessella::test::RasterFixture f;
    f.width = kWidth;
    f.height = kHeight;
    f.type = r.type;
    f.noData = -5;
    f.options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
    for (int i = 0; i < kWidth * kHeight; ++i) {
        double v = std::sin(0.071 * i) * 900.0 + 0.375;
        // The sine gives about -900 to 900, so the floored values lie between -129 and 128 and fit
        // Int16. A value from -35 up to -28 floors to -5 and so equals the no-data value too.
        if (r.whole) v = std::floor(v / 7.0);
        if (i % 17 == 0) v = -5;
        // Comes after the no-data line and wins where both apply: cells 0, 493, 986 and so on hold
        // NaN in a fractional raster, -5 in a whole one.
        if (!r.whole && i % 29 == 0) v = std::nan("");
        f.values.push_back(v);
    }
    return tessella::test::WriteRaster(dir.File(r.name), f);
}

// The merge a host makes of windows of columns x rows, in window order: the
// values' figures, then each window's histogram over the merged range.
WindowFigures MergedByHand(const std::string& path, int32_t columns, int32_t rows) {
    std::vector<StatisticsWindow> windows(
        static_cast<std::size_t>(CountStatisticsWindows(kWidth, kHeight, columns, rows)));
    FixedStatisticsWindows(kWidth, kHeight, columns, rows, windows.data(),
                           static_cast<int64_t>(windows.size()));
    WindowFigures total;
    ClearWindowFigures(&total);
    // The first pass finds the count, moments and range. The total must have been cleared before
    // it, since each merge builds on what the total already holds.
    for (const StatisticsWindow& w : windows) {
        Handle layer(OpenDataLayerWindowUnbinned(path.c_str(), w.column, w.row, w.width, w.height));
        WindowFigures figures;
        EXPECT_EQ(MeasureWindowValues(layer.get(), &figures), 1);
        MergeWindowValues(&total, &figures);
    }
    // Bins can be added only when all windows use the same edges, and those come from the merged
    // minimum and maximum, which are known only once the first pass is over. Hence each window is
    // opened a second time.
    for (const StatisticsWindow& w : windows) {
        Handle layer(OpenDataLayerWindowUnbinned(path.c_str(), w.column, w.row, w.width, w.height));
        WindowFigures figures;
        ClearWindowFigures(&figures);
        EXPECT_EQ(CountWindowHistogram(layer.get(), total.minimum, total.maximum, &figures), 1);
        MergeWindowHistogram(&total, &figures);
    }
    return total;
}

// Plans, runs and disposes of one job. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
WindowFigures RunByTheProgramsJob(const std::string& path, int32_t columns, int32_t rows,
                                  bool classified) {
    // The braces zero every field that is not set below. The request borrows the characters of
    // path, which outlive the job here.
    StatisticsRequest request{};
    request.path = path.c_str();
    request.width = kWidth;
    request.height = kHeight;
    request.classified = classified;
    request.workers = 2;
    request.windowColumns = columns;
    request.windowRows = rows;
    StatisticsJob* job = PlanStatisticsJob(&request);
    EXPECT_STREQ(GetStatisticsJobFailure(job), "");
    EXPECT_EQ(RunStatisticsJob(job), 1) << GetStatisticsJobFailure(job);
    // Copied by value, because the pointer belongs to the job, which is disposed of on the next
    // line.
    const WindowFigures figures = *GetStatisticsJobFigures(job);
    DisposeStatisticsJob(job);
    return figures;
}

TEST(JobFigures, SplitWindowsMergeToTheWholeLayersFigures) {
    const tessella::test::TempDir dir;
    const Raster rasters[] = {{"fractional.tif", GDT_Float32, false},
                              {"whole.tif", GDT_Int16, true}};
    for (const Raster& r : rasters) {
        const std::string path = WriteCells(dir, r);
        Handle whole(OpenDataLayer(path.c_str()));
        ASSERT_TRUE(whole) << r.name;
        int64_t cells = 0;
        double mean = 0, squares = 0;
        // squares is the sum of squared distances from the mean, not a variance: the deviation
        // below is sqrt(squares / cells).
        ASSERT_EQ(GetLayerValueMoments(whole.get(), &cells, &mean, &squares), 1);
        float lowest = 0, highest = 0, distribution[128];
        GetLayerValueRange(whole.get(), &lowest, &highest);
        GetLayerDistribution(whole.get(), distribution);

        // Windows of 7 x 5 do not line up with the 16 x 16 blocks; columns 14 to 20, for example,
        // straddle the block edge at 16.
        const WindowFigures total = MergedByHand(path, 7, 5);
        EXPECT_EQ(total.count, cells) << r.name;
        EXPECT_EQ(total.minimum, lowest) << r.name;
        EXPECT_EQ(total.maximum, highest) << r.name;
        EXPECT_EQ(total.wholeNumbers, r.whole ? 1 : 0) << r.name;
        double merged = 0, deviation = 0;
        ASSERT_EQ(GetWindowMean(&total, &merged), 1);
        ASSERT_EQ(GetWindowDeviation(&total, &deviation), 1);
        // Merged pairwise, the moments agree with the whole pass's to float32.
        EXPECT_EQ(static_cast<float>(merged), static_cast<float>(mean)) << r.name;
        EXPECT_EQ(static_cast<float>(deviation),
                  static_cast<float>(std::sqrt(squares / static_cast<double>(cells))))
            << r.name;
        float windowed[128];
        GetWindowDistribution(&total, windowed);
        // Compares bits, not nearness, so the merged counts must be scaled exactly as the whole
        // layer's are.
        EXPECT_EQ(std::memcmp(windowed, distribution, sizeof windowed), 0) << r.name;

        // The program's job, on two workers, gives the same merge bit for bit
        // (whole values binned from their counts, the rest read twice).
        const WindowFigures job = RunByTheProgramsJob(path, 7, 5, false);
        EXPECT_EQ(job.count, total.count) << r.name;
        // Floating-point sums depend on their order, so equal bits require the job to merge as
        // MergedByHand does, whichever worker finishes first.
        EXPECT_EQ(std::memcmp(&job.mean, &total.mean, sizeof total.mean), 0) << r.name;
        EXPECT_EQ(std::memcmp(&job.squares, &total.squares, sizeof total.squares), 0) << r.name;
        EXPECT_EQ(job.minimum, total.minimum) << r.name;
        EXPECT_EQ(job.maximum, total.maximum) << r.name;
        EXPECT_EQ(job.wholeNumbers, total.wholeNumbers) << r.name;
        EXPECT_EQ(std::memcmp(job.histogram, total.histogram, sizeof total.histogram), 0) << r.name;
    }
}

TEST(JobFigures, ClassCountsOfWindowsAddUpToTheWholeLayers) {
    const tessella::test::TempDir dir;
    const std::string path = WriteCells(dir, {"classes.tif", GDT_Int16, true});
    Handle whole(OpenClassifiedLayer(path.c_str()));
    ASSERT_TRUE(whole);
    // Every cell is counted under its byte code, no-data cells included, so the entries sum to 61
    // x 37 = 2257.
    int64_t expected[256] = {};
    std::vector<uint8_t> row(kWidth + 8);
    for (int r = 0; r < kHeight; ++r) {
        LayerGetByteRow(whole.get(), r, row.data());
        for (int c = 0; c < kWidth; ++c)
            ++expected[row[static_cast<std::size_t>(c)]];
    }
    WindowFigures total;
    ClearWindowFigures(&total);
    for (int32_t top = 0; top < kHeight; top += 10) {
        // The strips start at rows 0, 10, 20 and 30; the last is cut to 7 rows so that it does not
        // run past the raster.
        const int32_t rows = std::min(10, kHeight - top);
        Handle window(OpenClassifiedLayerWindow(path.c_str(), 0, top, kWidth, rows));
        WindowFigures figures;
        ClearWindowFigures(&figures);
        ASSERT_EQ(CountWindowClasses(window.get(), &figures), 1);
        MergeWindowClasses(&total, &figures);
    }
    EXPECT_EQ(std::memcmp(total.classes, expected, sizeof expected), 0);
    // The job cuts the raster differently from the strips above, 13 x 11 instead of full-width
    // rows; integer counts must not depend on the cut.
    const WindowFigures job = RunByTheProgramsJob(path, 13, 11, true);
    EXPECT_EQ(std::memcmp(job.classes, expected, sizeof expected), 0);
}

TEST(JobFigures, NoWindowAndAbsentLayersGiveNoFigures) {
    WindowFigures none;
    // Filled with junk first, so the checks below pass because the clear set the fields, not
    // because the memory happened to be zero.
    std::memset(&none, 0x5a, sizeof none);
    ClearWindowFigures(&none);
    EXPECT_EQ(none.count, 0);
    // One is the neutral start: a total stays whole until a merged window brings a 0.
    EXPECT_EQ(none.wholeNumbers, 1);
    double mean = 7;
    EXPECT_EQ(GetWindowMean(&none, &mean), 0);
    EXPECT_EQ(GetWindowDeviation(&none, &mean), 0);
    float distribution[128];
    // With a count of zero the shares must come out as 0, not as the NaN of 0 / 0.
    GetWindowDistribution(&none, distribution);
    for (float d : distribution)
        EXPECT_EQ(d, 0.0f);
    WindowFigures figures;
    EXPECT_EQ(MeasureWindowValues(nullptr, &figures), 0);
    EXPECT_EQ(CountWindowClasses(nullptr, &figures), 0);
    // A window without a valid cell leaves the total as it was, but for
    // the whole-number test.
    WindowFigures total = none, empty = none;
    // The count is still 0, so this minimum means nothing. A merge that compared ranges without
    // looking at the count would pull the total's minimum down to -1e30.
    empty.minimum = -1e30f;
    empty.wholeNumbers = 0;
    MergeWindowValues(&total, &empty);
    EXPECT_EQ(total.minimum, 0.0f);
    EXPECT_EQ(total.wholeNumbers, 0);
}

TEST(JobFigures, AJobThatCannotBePlannedSaysWhy) {
    const tessella::test::TempDir dir;
    tessella::test::WriteText(dir.File("not_a_raster.tif"), "plain words");
    const std::string path = dir.File("not_a_raster.tif");
    StatisticsRequest request{};
    request.path = path.c_str();
    request.width = 10;
    request.height = 10;
    StatisticsJob* job = PlanStatisticsJob(&request);
    // A failed plan still returns a job, which carries the reason and must be disposed of like any
    // other.
    ASSERT_NE(job, nullptr);
    EXPECT_STREQ(GetStatisticsJobFailure(job), "GDAL cannot read its first band");
    EXPECT_EQ(GetStatisticsJobWindows(job, nullptr, 0), 0);
    // Running the failed job is refused, and the reason from planning stays in place.
    EXPECT_EQ(RunStatisticsJob(job), 0);
    EXPECT_STREQ(GetStatisticsJobFailure(job), "GDAL cannot read its first band");
    DisposeStatisticsJob(job);
    // Too fine a fixed size is refused before the raster is looked at.
    request.width = request.height = 6000;
    // 6000 x 6000 single-cell windows make 36,000,000, over the limit of 1,048,576. The path still
    // names the text file, so getting this message and not GDAL's shows which check comes first.
    request.windowColumns = request.windowRows = 1;
    job = PlanStatisticsJob(&request);
    EXPECT_STREQ(GetStatisticsJobFailure(job),
                 "windows of 1 x 1 cut the 6000 x 6000 raster into 36000000 windows; at most "
                 "1048576 are taken");
    EXPECT_EQ(GetStatisticsJobWindows(job, nullptr, 0), 0);
    DisposeStatisticsJob(job);
    // Without a request there is no job to hold a reason, so the result is null, and running null
    // reports failure.
    EXPECT_EQ(PlanStatisticsJob(nullptr), nullptr);
    EXPECT_EQ(RunStatisticsJob(nullptr), 0);
}

}  // namespace
