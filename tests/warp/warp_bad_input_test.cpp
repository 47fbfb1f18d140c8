// A warp that cannot be made as asked says why, exits 2 for the command line
// and 1 for the data, leaves nothing at OUT (nor a staging folder beside it)
// and an earlier OUT byte for byte as it was. A cutline in another system
// and a source placed by ground control points are warped as gdalwarp does.
#include <gtest/gtest.h>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "warp/warp_fixtures.h"

namespace tessella::test {
namespace {

namespace fs = std::filesystem;

// A raster GDAL cannot place: no geotransform, no ground control points.
std::string UnplacedRaster(const std::string& path) {
    // GDALGetDriverByName finds no driver until the drivers are registered, so this comes first;
    // calling it again later does no harm.
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 8, 6, 1, GDT_Byte, nullptr);
    // Closing is what completes the file on disk. The raster is used by its path from here on, so
    // the handle must not stay open.
    GDALClose(dataset);
    return path;
}

// The UTM fixture's corners as ground control points in WGS 84, without a
// geotransform.
std::string GcpRaster(const TempDir& dir) {
    // Start from an ordinary placed raster, so that the cells are real data, then reopen it for
    // update to swap its placement.
    const std::string path =
        MakeWarpSource(dir.File("gcp.tif"), CellKind::kNoDataInt16, Placements()[1]);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    const GDAL_GCP points[] = {
        {const_cast<char*>("1"), const_cast<char*>(""), 0, 0, 15.0, 42.0, 0},
        {const_cast<char*>("2"), const_cast<char*>(""), 64, 0, 15.08, 42.0, 0},
        {const_cast<char*>("3"), const_cast<char*>(""), 0, 48, 15.0, 41.95, 0},
        {const_cast<char*>("4"), const_cast<char*>(""), 64, 48, 15.085, 41.948, 0},
    };
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(wgs84, "EPSG:4326");
    CPLPushErrorHandler(CPLQuietErrorHandler);  // the geotransform goes, as meant
    GDALSetGCPs2(dataset, 4, points, wgs84);
    // Every push needs its pop, or GDAL errors raised later on this thread would stay silent too.
    CPLPopErrorHandler();
    OSRDestroySpatialReference(wgs84);
    GDALClose(dataset);
    return path;
}

// Names only, one level deep. A set compares equal whatever order the directory is walked in, and
// a staging folder left beside OUT shows up as one name more.
std::set<std::string> Listing(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// One refused command line. An option is replaced only when it is exactly "SRC", and says need
// only occur somewhere in the error text. Empty options mean that OUT is left off as well.
struct BadCase {
    const char* name;
    std::vector<std::string> options;  // "SRC" stands for the source
    int exitCode;
    const char* says;
    const char* output = "out.tif";
};

// Each case runs twice, first with no OUT and then over an earlier one. All runs share one folder,
// so each must leave it as the next expects it.
TEST(WarpBadInput, RefusedWithItsReasonAndNothingChanged) {
    TempDir dir;
    const std::string source =
        MakeWarpSource(dir.File("utm.tif"), CellKind::kNoDataInt16, Placements()[1]);
    const std::string unplaced = UnplacedRaster(dir.File("unplaced.tif"));
    // This file opens as a vector source but holds only a point, which keeps "holds no polygon"
    // apart from the cutline that cannot be opened.
    const std::string points = WriteGeometries(dir.File("points.geojson"), {"POINT (15 42)"});
    // Exit 2 goes with a request that is wrong in itself, exit 1 with data or sizes that fail. For
    // the size limit: at cells of 1e-7, an extent of more than about 215 units needs more columns
    // than the 2147483647 an int can count.
    const std::vector<BadCase> cases = {
        {"unknown system", {"SRC", "-t_srs", "EPSG:99999"}, 2, "not a coordinate system"},
        {"unknown source system", {"SRC", "-s_srs", "nowhere"}, 2, "not a coordinate system"},
        {"resolution 0", {"SRC", "-tr", "0", "0"}, 2, "resolution must be above 0"},
        {"negative resolution", {"SRC", "-tr", "-10", "10"}, 2, "resolution must be above 0"},
        {"extent outside", {"SRC", "-te", "0", "0", "1000", "1000"}, 2, "outside every source"},
        {"extent in another system outside",
         {"SRC", "-te", "100", "10", "101", "11", "-te_srs", "EPSG:4326"},
         2,
         "outside every source"},
        {"cutline without polygons", {"SRC", "-cutline", points}, 1, "holds no polygon"},
        {"cutline missing",
         {"SRC", "-cutline", dir.File("none.shp")},
         1,
         "cannot open the cutline"},
        {"no georeferencing", {unplaced, "-t_srs", "EPSG:4326"}, 1, "unplaced.tif has no georef"},
        {"kernel misspelt", {"SRC", "-r", "bilinearr"}, 2, "-r bilinearr is not a kernel"},
        {"output too large",
         {"SRC", "-ts", "2000000000", "2000000000", "-ot", "Float64"},
         1,
         "2000000000 x 2000000000 cells"},
        {"resolution too fine", {"SRC", "-tr", "1e-7", "1e-7"}, 1, "more than GDAL holds"},
        {"missing source", {dir.File("absent.tif")}, 1, "cannot open"},
        {"unknown option", {"SRC", "-foo"}, 2, "unknown option -foo"},
        {"no output", {}, 2, "SRC... OUT"},
        {"-tap without -tr", {"SRC", "-tap"}, 2, "-tap needs -tr"},
        {"-tr with -ts", {"SRC", "-tr", "10", "10", "-ts", "5", "5"}, 2, "cannot both"},
        {"like with a system", {"SRC", "--like", "SRC", "-t_srs", "EPSG:4326"}, 2, "--like"},
        {"unknown type", {"SRC", "-ot", "Int7"}, 2, "not a GDAL data type"},
        {"unknown ending", {"SRC"}, 2, "OUT must end in", "out.xyz"},
        {"unknown driver", {"SRC", "-of", "NoSuchDriver"}, 2, "not a GDAL driver"},
        {"output is the source", {"SRC"}, 2, "a file of a source", "utm.tif"},
    };
    const std::string earlier = "the earlier OUT";
    for (const BadCase& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over an earlier OUT" : ""));
            const std::string out = dir.File(c.output);
            // One case names utm.tif as its OUT. Writing the earlier text there, or removing it
            // afterwards, would destroy the source that the other runs read, so both steps are
            // skipped for it.
            const bool isSource = out == source;
            if (existing && !isSource) WriteText(out, earlier);
            const std::vector<uint8_t> before = ReadFile(source);
            // Taken after the earlier OUT is written, so the second pass expects OUT in the
            // listing and the first pass expects it absent.
            const std::set<std::string> listing = Listing(dir);
            std::vector<std::string> args = {"warp"};
            for (const std::string& option : c.options)
                args.push_back(option == "SRC" ? source : option);
            // The case without options thus runs the bare word warp, with neither source nor
            // output.
            if (!c.options.empty()) args.push_back(out);
            const ProgramResult run = RunTessella(args);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_EQ(Listing(dir), listing) << "nothing added, nothing taken away";
            EXPECT_EQ(ReadFile(source), before);
            if (existing && !isSource) {
                EXPECT_EQ(ReadFile(out), std::vector<uint8_t>(earlier.begin(), earlier.end()));
                // Cleared so that the next case's first pass starts with nothing at OUT.
                fs::remove(out);
            }
        }
    }
}

// A cutline in WGS 84 over a UTM source is reprojected, not refused, and cuts
// as gdalwarp's does; a source placed by ground control points is warped as
// gdalwarp places it.
TEST(WarpBadInput, ForeignCutlineAndControlPointsAreWarpedAsGdalwarpDoes) {
    TempDir dir;
    const std::string utm =
        MakeWarpSource(dir.File("utm.tif"), CellKind::kNoDataInt16, Placements()[1]);
    // A triangle, its ring closed by repeating the first vertex. It lies within the longitudes and
    // latitudes that GcpRaster gives the corners, so the cut keeps some cells and drops others.
    const std::string cutline =
        WriteGeometries(dir.File("cut.geojson"),
                        {"POLYGON ((15.01 41.96, 15.05 41.99, 15.07 41.955, 15.01 41.96))"});
    const std::string gcp = GcpRaster(dir);
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> options;
    };
    // The first case gives no target system, so only the cutline has to change systems. The second
    // also shrinks the grid to the cutline and reprojects the cells.
    const std::vector<Case> cases = {
        {"cutline", utm, {"-cutline", cutline}},
        {"cutline cropped", utm, {"-cutline", cutline, "-crop_to_cutline", "-t_srs", "EPSG:4326"}},
        {"control points", gcp, {"-t_srs", "EPSG:4326"}},
        {"control points, bilinear", gcp, {"-t_srs", "EPSG:32633", "-r", "bilinear"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ours = dir.File("ours.tif"), theirs = dir.File("theirs.tif");
        // The two names serve every case. gdalwarp warps into a file that already exists instead
        // of making it anew, so a leftover would pass on the previous case's grid and cells. On
        // the first round there is nothing to remove, which is not an error.
        fs::remove(ours);
        fs::remove(theirs);
        std::vector<std::string> args = {"warp", c.source, ours};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult run = RunTessella(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // By default gdalwarp approximates the transformation within a fraction of a cell; a
        // threshold of 0 makes it exact, which a cell by cell comparison needs.
        std::vector<std::string> reference = {"-et", "0"};
        reference.insert(reference.end(), c.options.begin(), c.options.end());
        reference.insert(reference.end(), {c.source, theirs});
        const ProgramResult gdalwarp = RunGdalwarp(reference);
        ASSERT_EQ(gdalwarp.exitCode, 0) << gdalwarp.err;
        const RasterBytes warped = ReadRasterBytes(ours);
        EXPECT_EQ(RasterDifference(warped, ReadRasterBytes(theirs)), "");
        // Agreement with the reference says little if there are no cells, so the output must also
        // have a width.
        EXPECT_GT(warped.width, 0);
    }
}

}  // namespace
}  // namespace tessella::test
