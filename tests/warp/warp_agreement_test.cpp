// The warp is GDAL's warper: with the same grid and the exact transformer,
// every cell equals gdalwarp -et 0's, bit for bit, for every kernel, on
// every kind of cells and every pair of systems of the table, although the
// warp runs on every core with its own working memory. Neither side sums in
// an order that depends on the threads: each output cell is computed whole
// by one thread, so no ULP of slack is needed, not even for average, rms and
// sum.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.h"
#include "warp/warp_fixtures.h"

namespace tessella::test {
namespace {

const std::vector<std::string> kKernels = {"near",    "bilinear", "cubic", "cubicspline", "lanczos",
                                           "average", "rms",      "mode",  "min",         "max",
                                           "med",     "q1",       "q3",    "sum"};

const CellKind kKinds[] = {CellKind::kPalette, CellKind::kNoDataInt16, CellKind::kNanWithMask,
                           CellKind::kRgba};

class WarpAgreement : public testing::TestWithParam<std::tuple<std::size_t, CellKind>> {};

TEST_P(WarpAgreement, CellsEqualGdalwarpExactForEveryKernel) {
    const Placement& place = Placements()[std::get<0>(GetParam())];
    const CellKind kind = std::get<1>(GetParam());
    TempDir dir;
    const std::string source = MakeWarpSource(dir.File("source.tif"), kind, place);
    for (const std::string& kernel : kKernels) {
        SCOPED_TRACE(kernel);
        const std::string ours = dir.File(kernel + "_ours.tif");
        const std::string theirs = dir.File(kernel + "_gdalwarp.tif");
        const ProgramResult run =
            RunTessella({"warp", source, ours, "-t_srs", place.target, "-r", kernel});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // A per-dataset mask of float cells becomes NaN no-data by itself;
        // gdalwarp is told.
        std::vector<std::string> reference = {"-et", "0", "-t_srs", place.target, "-r", kernel};
        if (kind == CellKind::kNanWithMask)
            reference.insert(reference.end(), {"-dstnodata", "nan"});
        reference.insert(reference.end(), {source, theirs});
        const ProgramResult gdalwarp = RunGdalwarp(reference);
        ASSERT_EQ(gdalwarp.exitCode, 0) << gdalwarp.err;
        EXPECT_EQ(RasterDifference(ReadRasterBytes(ours), ReadRasterBytes(theirs)), "");
    }
}

std::string CaseName(const testing::TestParamInfo<WarpAgreement::ParamType>& info) {
    return Placements()[std::get<0>(info.param)].name + "_" + CellKindName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(SystemsAndCells, WarpAgreement,
                         testing::Combine(testing::Range<std::size_t>(0, Placements().size()),
                                          testing::ValuesIn(kKinds)),
                         CaseName);

}  // namespace
}  // namespace tessella::test
