// Several sources warped onto one grid: later sources over earlier ones,
// each source's no-data, mask or alpha honoured, sources in two systems;
// the cells equal gdalwarp -et 0's bit for bit, in either order. And
// --resolution, which gdalwarp lacks, equals gdalwarp given the -tr it
// stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "warp/warp_fixtures.h"

namespace tessella::test {
namespace {

// Two overlapping grids in UTM 33N, and one in geographic degrees over them.
const Placement kUtm = {"utm", "EPSG:32633", {500000, 100, 0, 4650000, 0, -100}, ""};
// Shifted 2150 m east and 1250 m south of kUtm, which is 21.5 and 12.5 of the 100 m cells, so the
// two grids overlap with their cells half a cell out of step.
const Placement kUtmShifted = {"utm2", "EPSG:32633", {502150, 100, 0, 4648750, 0, -100}, ""};
// At this latitude 0.0012 degrees is about 99 m east to west but 133 m north to south, so these
// cells match the UTM ones in neither size nor shape.
const Placement kDegrees = {"deg", "EPSG:4326", {15.02, 0.0012, 0, 41.99, 0, -0.0012}, ""};

// The sources go on the command line in the order of places. The name becomes part of the test's
// name, where gtest takes only letters, digits and underscores.
struct MosaicCase {
    std::string name;
    CellKind kind;
    std::vector<Placement> places;
    std::string target;
};

void PrintTo(const MosaicCase& c, std::ostream* os) {
    *os << c.name;
}

// Writes one file per place, named after it, and keeps the order of c.places. The places of one
// case need different names, or two of them would share a path.
std::vector<std::string> MakeSources(const TempDir& dir, const MosaicCase& c) {
    std::vector<std::string> sources;
    for (const Placement& place : c.places)
        sources.push_back(MakeWarpSource(dir.File(place.name + ".tif"), c.kind, place));
    return sources;
}

// gdalwarp's arguments for what the program does by itself.
std::vector<std::string> ReferenceOptions(CellKind kind, const std::string& target) {
    // With -et 0 gdalwarp transforms every position exactly; its usual approximation could pick a
    // neighbouring cell and spoil a bit for bit comparison.
    std::vector<std::string> options = {"-et", "0", "-t_srs", target};
    if (kind == CellKind::kNanWithMask) options.insert(options.end(), {"-dstnodata", "nan"});
    return options;
}

class WarpMosaic : public testing::TestWithParam<MosaicCase> {};

// Pass 0 takes the sources in the order of the case, pass 1 in reverse, and both programs get the
// same order each time. A failed ASSERT leaves the test at once, so the comparison after the loop
// finds both entries of orders.
TEST_P(WarpMosaic, CellsEqualGdalwarpsInEitherOrder) {
    TempDir dir;
    std::vector<std::string> sources = MakeSources(dir, GetParam());
    std::vector<RasterBytes> orders;
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        const std::string ours = dir.File("ours.tif"), theirs = dir.File("theirs.tif");
        std::vector<std::string> args = {"warp"};
        args.insert(args.end(), sources.begin(), sources.end());
        args.insert(args.end(), {ours, "-t_srs", GetParam().target});
        const ProgramResult run = RunTessella(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> reference = ReferenceOptions(GetParam().kind, GetParam().target);
        reference.insert(reference.end(), sources.begin(), sources.end());
        // The second pass finds the file of the first, and without -overwrite gdalwarp would warp
        // into that file instead of starting a new one.
        reference.insert(reference.end(), {"-overwrite", theirs});
        const ProgramResult gdalwarp = RunGdalwarp(reference);
        ASSERT_EQ(gdalwarp.exitCode, 0) << gdalwarp.err;
        orders.push_back(ReadRasterBytes(ours));
        EXPECT_EQ(RasterDifference(orders.back(), ReadRasterBytes(theirs)), "");
        std::reverse(sources.begin(), sources.end());
    }
    // The sources overlap: which one is last shows.
    EXPECT_NE(orders[0].cells, orders[1].cells);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WarpMosaic,
    testing::Values(
        MosaicCase{"NoDataOverlapping", CellKind::kNoDataInt16, {kUtm, kUtmShifted}, "EPSG:4326"},
        MosaicCase{"MaskOverlapping", CellKind::kNanWithMask, {kUtm, kUtmShifted}, "EPSG:4326"},
        MosaicCase{"AlphaOverlapping", CellKind::kRgba, {kUtm, kUtmShifted}, "EPSG:3857"},
        MosaicCase{"NoDataInTwoSystems", CellKind::kNoDataInt16, {kUtm, kDegrees}, "EPSG:32633"},
        MosaicCase{"MaskInTwoSystems", CellKind::kNanWithMask, {kDegrees, kUtm}, "EPSG:3857"}),
    [](const testing::TestParamInfo<MosaicCase>& info) { return info.param.name; });

// Without a precision, to_chars writes the shortest text that reads back as the same double: a
// third becomes 0.3333333333333333. std::to_string would cut it to 0.333333 and hand -tr another
// cell size. Such a text has at most 24 characters, so the buffer cannot run out.
std::string Exact(double value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The cell size gdalwarp gives one source alone in `target`.
std::vector<double> CellSizeAlone(const TempDir& dir, const std::string& source,
                                  const std::string& target) {
    const std::string alone = dir.File("alone.tif");
    const ProgramResult run =
        RunGdalwarp({"-et", "0", "-t_srs", target, "-overwrite", source, alone});
    // Empty stands for failure; the caller checks for two sizes before indexing them.
    if (run.exitCode != 0) return {};
    const RasterBytes raster = ReadRasterBytes(alone);
    // Element 5 of the transform is negative in a north-up raster, while -tr takes positive sizes.
    return {raster.transform[1], -raster.transform[5]};
}

TEST(WarpMosaic, ResolutionEqualsGdalwarpWithTheCellSizeItStandsFor) {
    TempDir dir;
    const MosaicCase c = {"", CellKind::kNoDataInt16, {kUtm, kDegrees}, "EPSG:3857"};
    const std::vector<std::string> sources = MakeSources(dir, c);
    const std::vector<double> a = CellSizeAlone(dir, sources[0], c.target);
    const std::vector<double> b = CellSizeAlone(dir, sources[1], c.target);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_NE(a[0], b[0]);  // the sources' cells differ in size
    // Each axis is chosen by itself, and the highest resolution means the smallest cell. Sizes of
    // 100 and 130 give 100 for highest, 130 for lowest and 50 + 65 = 115 for average.
    const struct {
        std::string choice;
        double x, y;
    } choices[] = {{"highest", std::min(a[0], b[0]), std::min(a[1], b[1])},
                   {"lowest", std::max(a[0], b[0]), std::max(a[1], b[1])},
                   {"average", a[0] / 2 + b[0] / 2, a[1] / 2 + b[1] / 2}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.choice);
        const std::string ours = dir.File(choice.choice + ".tif");
        const std::string theirs = dir.File(choice.choice + "_gdalwarp.tif");
        const ProgramResult run = RunTessella({"warp", sources[0], sources[1], ours, "-t_srs",
                                               c.target, "--resolution", choice.choice});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> reference = ReferenceOptions(c.kind, c.target);
        reference.insert(reference.end(),
                         {"-tr", Exact(choice.x), Exact(choice.y), sources[0], sources[1], theirs});
        ASSERT_EQ(RunGdalwarp(reference).exitCode, 0);
        EXPECT_EQ(RasterDifference(ReadRasterBytes(ours), ReadRasterBytes(theirs)), "");
    }
}

// Exit code 2 is the one for a request that makes no sense. The source is a raster that exists,
// also where --like names it, so a missing input is not what ends the command.
TEST(WarpMosaic, ResolutionRefusedBesideAnotherCellSize) {
    TempDir dir;
    const std::string source = MakeWarpSource(dir.File("s.tif"), CellKind::kNoDataInt16, kUtm);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--resolution", "finest"},
          std::vector<std::string>{"--resolution", "lowest", "-tr", "10", "10"},
          std::vector<std::string>{"--resolution", "lowest", "-ts", "10", "10"},
          std::vector<std::string>{"--resolution", "lowest", "--like", source}}) {
        std::vector<std::string> args = {"warp", source, dir.File("out.tif")};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(RunTessella(args).exitCode, 2) << extra[1];
    }
}

}  // namespace
}  // namespace tessella::test
