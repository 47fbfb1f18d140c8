// Windows of a raster opened on their own hold exactly what the whole opening
// holds in those cells; whole values counted per window bin as the whole
// layer's histogram does.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>

#include "layer/window_figures.h"
#include "support/fixtures.h"
#include "support/layer_maker.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella {
namespace {

using test::Handle;
// Neither side is a multiple of 16, so a tiled raster ends in partly filled blocks: 53 = 3 * 16 +
// 5 and 41 = 2 * 16 + 9.
constexpr int kWidth = 53, kHeight = 41;

// Here `whole` means whole numbers, not the whole raster: floor keeps them within -300..299, which
// Int16 holds. Otherwise the values have fractions and some cells are NaN, which Int16 could not
// store. The NaN step comes last, so in the fractional grid cells 0 and 437 (19 * 23) are NaN
// rather than no-data.
std::vector<double> Cells(bool whole) {
    std::vector<double> values;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        double v =
            whole ? std::floor(std::sin(0.11 * i) * 300.0) : std::sin(0.11 * i) * 300.0 + 0.5;
        if (i % 19 == 0) v = -32768;  // the band's no-data
        if (!whole && i % 23 == 0) v = std::nan("");
        values.push_back(v);
    }
    return values;
}

// A raster in blocks of 16 x 16 (or strips of one line) with a per-dataset
// mask marking every 7th cell invalid.
std::string MaskedRaster(const test::TempDir& dir, const std::string& name, bool tiled,
                         bool whole) {
    test::RasterFixture f;
    f.width = kWidth;
    f.height = kHeight;
    f.type = whole ? GDT_Int16 : GDT_Float32;
    f.values = Cells(whole);
    f.noData = -32768;
    f.geoTransform = std::vector<double>{500.0, 10.0, 0.0, 900.0, 0.0, -5.0};
    if (tiled) f.options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
    const std::string path = test::WriteRaster(dir.File(name), f);
    // The mask is added in a second pass, on the finished file reopened for update.
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    // Has GDAL store the mask inside the TIFF instead of in a .msk file beside it. The option is
    // cleared right after the mask is created, so that it does not leak into datasets made later
    // on this thread.
    CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES");
    CPLErr error = GDALCreateDatasetMaskBand(dataset, GMF_PER_DATASET);
    CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", nullptr);
    // In a GDAL mask 0 means invalid and 255 valid, so cells 3, 10, 17 and so on drop out. With 53
    // columns the pattern shifts from line to line, and a window read at the wrong offset would
    // show it.
    std::vector<uint8_t> valid(kWidth * kHeight);
    for (std::size_t i = 0; i < valid.size(); ++i)
        valid[i] = i % 7 == 3 ? 0 : 255;
    if (error == CE_None)
        error = GDALRasterIO(GDALGetMaskBand(GDALGetRasterBand(dataset, 1)), GF_Write, 0, 0, kWidth,
                             kHeight, valid.data(), kWidth, kHeight, GDT_Byte, 0, 0);
    // Closing flushes the mask to disk, so it comes before the path is handed to the openings
    // under test. The error is checked only afterwards, which closes the dataset on failure too.
    GDALClose(dataset);
    EXPECT_EQ(error, CE_None);
    return path;
}

struct Window {
    int column, row, width, height;
};

// The window's part of the whole opening's value grid.
std::vector<float> Part(const std::vector<float>& whole, const Window& w) {
    std::vector<float> part;
    for (int r = w.row; r < w.row + w.height; ++r)
        for (int c = w.column; c < w.column + w.width; ++c)
            part.push_back(whole[static_cast<std::size_t>(r) * kWidth + c]);
    return part;
}

// NaN never equals itself, so comparing the vectors with == would fail on any missing cell held as
// NaN. Two NaNs in the same place count as equal here.
bool SameCells(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

// In order: the full raster, its first cell, a window that starts and ends inside blocks (columns
// 17..36, rows 9..21), exactly the second row of blocks, the bottom right corner (40 + 13 = 53, 30
// + 11 = 41), and the last column alone.
const Window kWindows[] = {{0, 0, kWidth, kHeight}, {0, 0, 1, 1},     {17, 9, 20, 13},
                           {0, 16, kWidth, 16},     {40, 30, 13, 11}, {52, 0, 1, kHeight}};

TEST(WindowOpening, CellsGeoreferenceAndClassesAreTheWholeOpeningsInEveryWindow) {
    test::TempDir dir;
    for (const bool tiled : {false, true}) {
        const std::string path =
            MaskedRaster(dir, tiled ? "tiled.tif" : "striped.tif", tiled, false);
        Handle whole(OpenDataLayer(path.c_str()));
        Handle wholeClasses(OpenClassifiedLayer(path.c_str()));
        ASSERT_TRUE(whole && wholeClasses) << GetLastFailure();
        const std::vector<float> cells = test::ReadAllValues(whole.get());
        std::vector<uint8_t> classes(static_cast<std::size_t>(kWidth) * kHeight);
        LayerGetByteGrid(wholeClasses.get(), classes.data());
        for (const Window& w : kWindows) {
            SCOPED_TRACE(path + " window " + std::to_string(w.column) + "," +
                         std::to_string(w.row) + " " + std::to_string(w.width) + "x" +
                         std::to_string(w.height));
            Handle part(OpenDataLayerWindow(path.c_str(), w.column, w.row, w.width, w.height));
            ASSERT_TRUE(part) << GetLastFailure();
            int32_t width = 0, height = 0;
            GetLayerSize(part.get(), &width, &height);
            EXPECT_EQ(width, w.width);
            EXPECT_EQ(height, w.height);
            EXPECT_EQ(LayerGetNoData(part.get()), LayerGetNoData(whole.get()));
            EXPECT_TRUE(SameCells(test::ReadAllValues(part.get()), Part(cells, w)));
            double g[6];
            GetLayerAffineTransform(part.get(), g);
            // Only the origin moves with the window: column 17 and row 9 give 500 + 170 = 670 and
            // 900 - 45 = 855. These products are exact in a double, so equality needs no
            // tolerance.
            EXPECT_EQ(g[0], 500.0 + 10.0 * w.column);
            EXPECT_EQ(g[3], 900.0 - 5.0 * w.row);

            // Classes must be those of the whole raster. Were a window classed over its own range
            // of values, the single-cell window, for one, could not be relied on to keep the class
            // its cell has in the whole opening.
            Handle classPart(
                OpenClassifiedLayerWindow(path.c_str(), w.column, w.row, w.width, w.height));
            ASSERT_TRUE(classPart) << GetLastFailure();
            std::vector<uint8_t> bins(static_cast<std::size_t>(w.width) * w.height);
            LayerGetByteGrid(classPart.get(), bins.data());
            std::size_t k = 0;
            for (int r = w.row; r < w.row + w.height; ++r)
                for (int c = w.column; c < w.column + w.width; ++c, ++k)
                    ASSERT_EQ(bins[k], classes[static_cast<std::size_t>(r) * kWidth + c])
                        << c << "," << r;
        }
    }
}

// The figures are compared exactly, mean and squares included. Floating-point sums depend on the
// order of addition, so a change that accumulates one opening differently from the other can break
// this test through rounding alone.
TEST(WindowOpening, TheWholeWindowHasTheWholeOpeningsStatistics) {
    test::TempDir dir;
    const std::string path = MaskedRaster(dir, "m.tif", true, false);
    Handle whole(OpenDataLayer(path.c_str()));
    Handle window(OpenDataLayerWindow(path.c_str(), 0, 0, kWidth, kHeight));
    ASSERT_TRUE(whole && window) << GetLastFailure();
    float lo[2], hi[2];
    GetLayerValueRange(whole.get(), &lo[0], &hi[0]);
    GetLayerValueRange(window.get(), &lo[1], &hi[1]);
    EXPECT_EQ(lo[0], lo[1]);
    EXPECT_EQ(hi[0], hi[1]);
    int64_t cells[2];
    double mean[2], squares[2];
    GetLayerValueMoments(whole.get(), &cells[0], &mean[0], &squares[0]);
    GetLayerValueMoments(window.get(), &cells[1], &mean[1], &squares[1]);
    EXPECT_EQ(cells[0], cells[1]);
    EXPECT_EQ(mean[0], mean[1]);
    EXPECT_EQ(squares[0], squares[1]);
    EXPECT_EQ(LayerIsCategorical(whole.get()), LayerIsCategorical(window.get()));
}

TEST(WindowOpening, RefusesWindowsItCannotTakeAndSaysWhy) {
    test::TempDir dir;
    const std::string path = MaskedRaster(dir, "m.tif", false, false);
    test::WriteText(dir.File("own.rlg"), "not read");
    // Two cases sit just past an edge: 50 + 4 = 54 of 53 columns and 40 + 2 = 42 of 41 rows. In
    // the case with 2147483000 twice, row + height is 4294966000, which would wrap to -1296 in 32
    // bits and seem to fit, so the bounds check has to avoid that sum in int32_t. The .rlg file
    // exists, so its refusal must be about the format and not about a missing file.
    const struct {
        std::string path;
        Window w;
        const char* words;
    } cases[] = {
        {path, {0, 0, 0, 5}, "holds no cell"},
        {path, {0, 0, 5, -1}, "holds no cell"},
        {path, {-1, 0, 5, 5}, "reaches beyond the raster's 53 x 41 cells"},
        {path, {50, 0, 4, 5}, "reaches beyond the raster's 53 x 41 cells"},
        {path, {0, 40, 1, 2}, "reaches beyond"},
        {path, {0, 2147483000, 1, 2147483000}, "reaches beyond"},
        {dir.File("absent.tif"), {0, 0, 1, 1}, "cannot open"},
        {dir.File("own.rlg"), {0, 0, 1, 1}, "windows are read through GDAL"},
    };
    for (const auto& c : cases) {
        for (const bool classified : {false, true}) {
            LayerHandle* handle = classified
                                      ? OpenClassifiedLayerWindow(c.path.c_str(), c.w.column,
                                                                  c.w.row, c.w.width, c.w.height)
                                      : OpenDataLayerWindow(c.path.c_str(), c.w.column, c.w.row,
                                                            c.w.width, c.w.height);
            // EXPECT_EQ carries on after a mismatch, so a layer opened against expectation still
            // reaches the dispose call.
            EXPECT_EQ(handle, nullptr);
            LayerDispose(handle);
            EXPECT_NE(std::string(GetLastFailure()).find(c.words), std::string::npos)
                << GetLastFailure();
        }
    }
    EXPECT_EQ(OpenDataLayerWindow(nullptr, 0, 0, 1, 1), nullptr);
}

// Every window's whole values, merged and binned once over the whole range,
// give the whole layer's histogram.
TEST(WholeValues, WindowsCountedAndBinnedGiveTheWholeHistogram) {
    test::TempDir dir;
    const std::string path = MaskedRaster(dir, "dem.tif", true, true);
    Handle whole(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(whole) << GetLastFailure();
    // The table covers -65536..65535, which takes in every Int16 value. A value v is counted at
    // index v - kLowest, so -300 goes to 65236.
    constexpr int32_t kLowest = -65536, kSpan = 131072;
    std::vector<int64_t> counts(kSpan, 0);
    // The three windows cover each cell exactly once: 53 * 20 + 30 * 21 + 23 * 21 = 2173 = 53 *
    // 41. All add into the same table, so an overlap or a gap would show in the total below.
    for (const Window& w :
         {Window{0, 0, kWidth, 20}, Window{0, 20, 30, 21}, Window{30, 20, 23, 21}}) {
        Handle part(OpenDataLayerWindow(path.c_str(), w.column, w.row, w.width, w.height));
        ASSERT_TRUE(part) << GetLastFailure();
        ASSERT_EQ(LayerCountWholeValues(part.get(), kLowest, kSpan, counts.data()), 1);
    }
    // The range comes from the whole layer and serves both histograms. Bins depend on lo and hi,
    // so ranges taken from single windows would not be comparable.
    float lo = 0, hi = 0;
    GetLayerValueRange(whole.get(), &lo, &hi);
    int64_t fromValues[128], fromLayer[128];
    ASSERT_EQ(HistogramOfWholeValues(kLowest, kSpan, counts.data(), lo, hi, fromValues), 1);
    ASSERT_EQ(LayerCountHistogram(whole.get(), lo, hi, fromLayer), 1);
    int64_t cells = 0;
    GetLayerValueMoments(whole.get(), &cells, nullptr, nullptr);
    int64_t total = 0;
    for (int bin = 0; bin < 128; ++bin) {
        EXPECT_EQ(fromValues[bin], fromLayer[bin]) << bin;
        total += fromValues[bin];
    }
    EXPECT_EQ(total, cells);
}

TEST(WholeValues, LeavesTheCountsAloneWhenAValueDoesNotFit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::vector<float> values;
        int32_t lowest, span;
        int32_t counted;
    } cases[] = {
        {{1, 2, 2, -5, nan, -9999}, 0, 4, 1},  // -5 is no-data, NaN and -9999 missing
        {{1, 2.5f, 3, 0}, 0, 4, 0},            // a fraction
        {{1, 4, 3, 0}, 0, 4, 0},               // above the table
        {{-1, 2, 3, 0}, 0, 4, 0},              // below it
        {{1, std::numeric_limits<float>::infinity(), 0, 0}, 0, 4, 0},
        {{1, 2, 3, 0}, 0, 0, 0},              // no table
        {{1, 2, 3, 0}, 0, (1 << 24) + 1, 0},  // a table too large
        {{-5, nan, -9999, -5}, 0, 4, 1},      // nothing valid: nothing counted
    };
    for (const auto& c : cases) {
        auto layer =
            test::MakeValueLayer(static_cast<int32_t>(c.values.size()), 1, c.values, -5.0f);
        // Starting from 7 tells adding from overwriting: one 1 and two 2s turn 7, 7 into 8, 9. It
        // also shows that a refusal leaves nothing half done, since in most refused cases a value
        // that fits comes before the one that does not.
        std::vector<int64_t> counts(4, 7);
        EXPECT_EQ(CountWholeValues(*layer, c.lowest, c.span, counts.data()), c.counted == 1);
        // The last case succeeds too but starts with -5 and has no valid value, so it belongs with
        // the refusals: every count stays 7.
        if (c.counted && c.values[0] == 1)
            EXPECT_EQ(counts, (std::vector<int64_t>{7, 8, 9, 7}));
        else
            EXPECT_EQ(counts, std::vector<int64_t>(4, 7));
    }
    int64_t counts[4] = {};
    EXPECT_EQ(LayerCountWholeValues(nullptr, 0, 4, counts), 0);
    int64_t histogram[128];
    histogram[3] = 1;
    EXPECT_EQ(HistogramOfWholeValues(0, 4, nullptr, 0, 1, histogram), 0);
    EXPECT_EQ(histogram[3], 0);
}

}  // namespace
}  // namespace tessella

namespace tessella {
namespace {

// A window large enough to be read several lines a call: the same cells as
// the whole opening; with garbled tiles, the failure names the first line
// GDAL itself cannot read.
TEST(WindowOpening, LargeWindowsReadInChunksAndNameTheFirstUnreadableLine) {
    test::TempDir dir;
    test::RasterFixture raster;
    raster.width = 1100;
    raster.height = 300;
    // The product is taken in 64 bits because 329999 * 7919 = 2613262081 is beyond int32_t. The
    // results, 0.5 to 999.5, are exact in a float and never NaN, so plain vector equality is
    // enough below.
    for (int i = 0; i < raster.width * raster.height; ++i)
        raster.values.push_back(static_cast<double>((int64_t{i} * 7919) % 1000) + 0.5);
    raster.options = {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
    const std::string clean = test::WriteRaster(dir.File("clean.tif"), raster);
    Handle whole(OpenDataLayer(clean.c_str()));
    ASSERT_TRUE(whole) << GetLastFailure();
    const std::vector<float> cells = test::ReadAllValues(whole.get());
    for (const Window& w : {Window{0, 0, 1100, 300}, Window{5, 3, 1000, 290}}) {
        Handle part(OpenDataLayerWindow(clean.c_str(), w.column, w.row, w.width, w.height));
        ASSERT_TRUE(part) << GetLastFailure();
        std::vector<float> expected;
        for (int r = w.row; r < w.row + w.height; ++r)
            for (int c = w.column; c < w.column + w.width; ++c)
                expected.push_back(cells[static_cast<std::size_t>(r) * 1100 + c]);
        EXPECT_EQ(test::ReadAllValues(part.get()), expected) << w.column;
    }

    auto bytes = test::ReadFile(clean);
    // Overwrites 64 bytes in the middle of the file, leaving its length and its beginning as they
    // were.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31);
    const std::string garbled = dir.File("garbled.tif");
    test::WriteFile(garbled, bytes);
    int firstBad = -1;
    {
        // Finds the expected line independently by reading one line per call through GDAL until
        // the first error. The quiet handler keeps the provoked errors out of the test output and
        // is popped once the dataset is closed.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        GDALDatasetH dataset = GDALOpen(garbled.c_str(), GA_ReadOnly);
        std::vector<float> line(1100);
        for (int r = 0; r < 300 && firstBad < 0; ++r)
            if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, r, 1100, 1, line.data(),
                             1100, 1, GDT_Float32, 0, 0) != CE_None)
                firstBad = r;
        GDALClose(dataset);
        CPLPopErrorHandler();
    }
    ASSERT_GT(firstBad, 16);
    EXPECT_EQ(OpenDataLayerWindow(garbled.c_str(), 0, 0, 1100, 300), nullptr);
    EXPECT_NE(std::string(GetLastFailure())
                  .find("line " + std::to_string(firstBad + 1) + " of 300 cannot be read"),
              std::string::npos)
        << GetLastFailure();
    // Damage further down must not matter to a window that ends above it.
    Handle above(OpenDataLayerWindow(garbled.c_str(), 0, 0, 1100, 16));
    EXPECT_TRUE(above) << GetLastFailure();
}

}  // namespace
}  // namespace tessella
