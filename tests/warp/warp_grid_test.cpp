// The grid a warp writes is the one asked for: --like takes another raster's
// system, origin and cell size bit for bit (a rotated one is refused), -te
// with -tr puts the corner where it is given, -tap aligns on the cell size.
#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "warp/warp_fixtures.h"

namespace tessella::test {
namespace {

// The text belongs to the dataset, so it is copied before the close. A file that does not open
// gives an empty text.
std::string SystemOf(const std::string& path) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    std::string wkt = dataset ? GDALGetProjectionRef(dataset) : "";
    if (dataset) GDALClose(dataset);
    return wkt;
}

TEST(WarpGrid, LikeTakesTheOtherRastersGridExactly) {
    TempDir dir;
    const std::string source =
        MakeWarpSource(dir.File("utm.tif"), CellKind::kNoDataInt16, Placements()[1]);
    // Uneven origins and unequal cell sizes, so a grid that was rounded or worked out afresh would
    // show in the exact comparison below.
    const Placement like = {"like", "EPSG:4326", {15.0123, 0.000917, 0, 41.9987, 0, -0.000731}, ""};
    const std::string reference = MakeWarpSource(dir.File("like.tif"), CellKind::kRgba, like);
    const std::string out = dir.File("out.tif");
    const ProgramResult run = RunTessella({"warp", source, out, "--like", reference});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RasterBytes got = ReadRasterBytes(out), want = ReadRasterBytes(reference);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.transform, want.transform);
    EXPECT_EQ(SystemOf(out), SystemOf(reference));

    // This placement has rotation terms 20 and 15, which a north-up grid cannot reproduce.
    const std::string rotated =
        MakeWarpSource(dir.File("rotated.tif"), CellKind::kRgba, Placements()[4]);
    const ProgramResult refused =
        RunTessella({"warp", source, dir.File("r.tif"), "--like", rotated});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("rotated"), std::string::npos) << refused.err;
}

TEST(WarpGrid, ExtentAndAlignedCellsAreWhereAsked) {
    TempDir dir;
    const std::string source =
        MakeWarpSource(dir.File("utm.tif"), CellKind::kNoDataInt16, Placements()[1]);
    const std::string out = dir.File("out.tif");
    // The extent is 3000 m each way, so 30 m cells make 100 x 100. Its left edge, 500150, is no
    // multiple of 30, so snapping to the cell size would move the corner. The origin is the
    // smallest x and the largest y.
    ProgramResult run = RunTessella(
        {"warp", source, out, "-te", "500150", "4646010", "503150", "4649010", "-tr", "30", "30"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    RasterBytes got = ReadRasterBytes(out);
    EXPECT_EQ(got.transform, (std::vector<double>{500150, 30, 0, 4649010, 0, -30}));
    EXPECT_EQ(got.width, 100);
    EXPECT_EQ(got.height, 100);

    run =
        RunTessella({"warp", source, out, "-t_srs", "EPSG:4326", "-tr", "0.001", "0.001", "-tap"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    got = ReadRasterBytes(out);
    // Terms 0 and 3 are the origin's x and y. With -tap each is a whole number of cells, but 0.001
    // has no exact binary form, so the quotient is compared with a small tolerance.
    for (const int term : {0, 3}) {
        const double cells = got.transform[term] / 0.001;
        EXPECT_NEAR(cells, std::round(cells), 1e-6) << "term " << term;
    }
}

}  // namespace
}  // namespace tessella::test
