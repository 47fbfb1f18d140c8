// Right across 180 degrees by default: a source crossing the target's
// antimeridian (a UTM zone 60 or 1 raster into WGS 84 or Web Mercator) or a
// WGS 84 raster from 170 deg E to 170 deg W into the Pacific's Mercator gives
// an output the size of the source, its cells filled on both sides, not an
// empty or world-wide image (GDAL 3.6 alone plans no grid for the first).
#include <gtest/gtest.h>

#include <gdal.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "warp/warp_fixtures.h"

namespace tessella::test {
namespace {

// The share of cells of band 1 that hold a value, not no-data.
double FilledShare(const std::string& path) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) return 0;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const int w = GDALGetRasterXSize(dataset), h = GDALGetRasterYSize(dataset);
    std::vector<double> cells(static_cast<std::size_t>(w) * h);
    const bool read =
        GDALRasterIO(band, GF_Read, 0, 0, w, h, cells.data(), w, h, GDT_Float64, 0, 0) == CE_None;
    const double noData = GDALGetRasterNoDataValue(band, nullptr);
    GDALClose(dataset);
    if (!read) return 0;
    std::size_t filled = 0;
    for (double v : cells)
        filled += v != noData;
    return static_cast<double>(filled) / static_cast<double>(cells.size());
}

TEST(WarpAntimeridian, OutputCoversTheSourceOnBothSides) {
    struct Case {
        Placement source;
        std::string target;
        double mostWidth;  // in the target's units: the source's size, give or take
    };
    const std::vector<Case> cases = {
        {{"UTM zone 60 south", "EPSG:32760", {700000, 3000, 0, 7844000, 0, -3000}, ""},
         "EPSG:4326",
         3},
        {{"UTM zone 60 south", "EPSG:32760", {700000, 3000, 0, 7844000, 0, -3000}, ""},
         "EPSG:3857",
         3.5e5},
        {{"UTM zone 1 south", "EPSG:32701", {108000, 3000, 0, 7844000, 0, -3000}, ""},
         "EPSG:4326",
         3},
        {{"UTM zone 1 south", "EPSG:32701", {108000, 3000, 0, 7844000, 0, -3000}, ""},
         "EPSG:3857",
         3.5e5},
        {Placements().back(), "EPSG:3832", 2.5e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.name + " to " + c.target);
        TempDir dir;
        const std::string source =
            MakeWarpSource(dir.File("source.tif"), CellKind::kNoDataInt16, c.source);
        const std::string out = dir.File("out.tif");
        const ProgramResult run = RunTessella({"warp", source, out, "-t_srs", c.target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const RasterBytes warped = ReadRasterBytes(out);
        EXPECT_LT(warped.width * warped.transform[1], c.mostWidth);
        EXPECT_LT(warped.width, 3 * 64) << "cells about the source's size";
        // A tenth of the source's cells hold no-data; a side left empty
        // would leave half of the output so.
        EXPECT_GT(FilledShare(out), 0.7);
    }
}

}  // namespace
}  // namespace tessella::test
