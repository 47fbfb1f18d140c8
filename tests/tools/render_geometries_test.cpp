// Every geometry drawn: multi-part geometries and collections as their
// parts (and listed so by overlay), GPX tracks and routes as lines; a layer
// without geometries refused.
#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"

namespace tessella::test {
namespace {

// Draws vector files over small rasters with the tessella program and looks for pure red pixels at
// positions worked out by hand from the geotransform. Each test writes a raster and a vector file
// into its own temporary directory, runs render or overlay, checks the exit code, and then reads
// the picture or the printed counts. The rasters are constant, so a red pixel can only come from
// the overlay. The later tests repeat this on a rotated grid and on pictures of another size than
// the raster, where rows and columns have to be scaled.
constexpr Rgba kRed{0xC0, 0, 0, 255};

ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// 40 x 40 cells of a constant, so that only the overlay makes red pixels.
std::string WriteGrid(const std::string& path, const std::vector<double>& geoTransform,
                      const std::string& wkt) {
    RasterFixture grid;
    grid.width = grid.height = 40;
    grid.geoTransform = geoTransform;
    grid.projectionWkt = wkt;
    // The count must stay width times height, 40 * 40 = 1600.
    grid.values.assign(1600, 500.5);
    return WriteRaster(path, grid);
}

class RenderGeometries : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so files of one test are not seen by another,
    // and a check that out.png does not exist means something.
    TempDir dir;
};

TEST_F(RenderGeometries, MultiPartsAndCollectionsAreDrawnPartByPart) {
    // Map x is the column, map y 40 - the row.
    const std::string raster = WriteGrid(dir.File("grid.tif"), {0, 1, 0, 40, 0, -1}, "");
    struct Case {
        const char* wkt;
        // Worked out as column = x and row = 40 - y: the point (30 30) is pixel (30, 10). For the
        // polygons the pixels lie on the lower edge, y = 5 giving row 35 and y = 25 giving row 15,
        // so drawing the rings is enough to pass. Each part has at least one pixel here, so a
        // dropped part fails.
        std::vector<std::pair<int, int>> red;  // pixels the parts cover
    };
    const Case cases[] = {
        {"MULTILINESTRING ((5 5, 35 5), (5 20, 35 20))", {{20, 35}, {20, 20}, {6, 35}}},
        {"MULTIPOINT ((10 30), (30 30))", {{10, 10}, {30, 10}}},
        {"GEOMETRYCOLLECTION (POINT (20 10), LINESTRING (2 2, 2 38))", {{20, 30}, {2, 20}}},
        {"MULTIPOLYGON (((5 5, 15 5, 15 15, 5 15, 5 5)), ((25 25, 35 25, 35 35, 25 35, 25 25)))",
         {{10, 35}, {30, 15}}},
    };
    for (const Case& c : cases) {
        const std::string vector = WriteGeometries(dir.File("shapes.geojson"), {c.wkt});
        // No colour follows the file name, so this also holds the default colour of a single
        // overlay to kRed.
        const ProgramResult run =
            Tessella({"render", raster, "-o", dir.File("out.png"), "--overlay", vector});
        // Must come before the picture is read: the cases share out.png, and after a failed run
        // the picture of the case before could still be there.
        ASSERT_EQ(run.exitCode, 0) << c.wkt << run.err;
        const Picture picture = ReadPicture(dir.File("out.png"));
        for (const auto& [x, y] : c.red)
            EXPECT_EQ(picture.At(x, y), kRed) << c.wkt << " " << x << "," << y;
    }
}

TEST_F(RenderGeometries, OverlayListsTheMultiPartsRenderDraws) {
    // Each part as a point or a path of its own; a polygon's rings are paths.
    const struct {
        const char* wkt;
        // The closing newline keeps "paths: 2" from matching 20 or more. The two polygons have one
        // ring each, hence two paths.
        const char* counts;
    } cases[] = {
        {"MULTIPOINT ((10 30), (30 30))", "points: 2\n"},
        {"MULTILINESTRING ((5 5, 35 5), (5 20, 35 20))", "paths: 2\n"},
        {"MULTIPOLYGON (((5 5, 15 5, 15 15, 5 15, 5 5)), ((25 25, 35 25, 35 35, 25 35, 25 25)))",
         "paths: 2\n"},
    };
    for (const auto& c : cases) {
        const std::string vector = WriteGeometries(dir.File("parts.geojson"), {c.wkt});
        const ProgramResult run = Tessella({"overlay", vector});
        EXPECT_EQ(run.exitCode, 0) << c.wkt << run.err;
        EXPECT_NE(run.out.find(c.counts), std::string::npos) << c.wkt << "\n" << run.out;
    }
}

TEST_F(RenderGeometries, GpxTracksAndRoutesAreLines) {
    // Column = (lon - 10) / 0.01, row = (50.4 - lat) / 0.01.
    const std::string raster =
        WriteGrid(dir.File("grid.tif"), {10, 0.01, 0, 50.4, 0, -0.01}, GeographicWkt());
    // In pixels, the route runs down column 10 from row 5 to row 35. The first track segment runs
    // along row 20 from column 5 to 35, the second along row 30 from column 20 to 35.
    const std::string gpx = dir.File("walk.gpx");
    WriteText(
        gpx,
        "<?xml version=\"1.0\"?>\n"
        "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        " <rte><name>r</name>"
        "<rtept lat=\"50.35\" lon=\"10.1\"/><rtept lat=\"50.05\" lon=\"10.1\"/></rte>\n"
        " <trk><name>t</name>"
        "<trkseg><trkpt lat=\"50.2\" lon=\"10.05\"/><trkpt lat=\"50.2\" lon=\"10.35\"/></trkseg>"
        "<trkseg><trkpt lat=\"50.1\" lon=\"10.2\"/><trkpt lat=\"50.1\" lon=\"10.35\"/></trkseg>"
        "</trk>\n</gpx>\n");
    const ProgramResult run =
        Tessella({"render", raster, "-o", dir.File("out.png"), "--overlay", gpx + "=#C00000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture picture = ReadPicture(dir.File("out.png"));
    EXPECT_EQ(picture.At(10, 20), kRed);  // the route, crossing the first segment
    EXPECT_EQ(picture.At(10, 8), kRed);   // the route alone
    EXPECT_EQ(picture.At(25, 20), kRed);  // the first segment of the track
    EXPECT_EQ(picture.At(30, 30), kRed);  // the second
    // No markers on the vertices: the pixel beside the track's first point
    // shows the raster.
    EXPECT_NE(picture.At(5, 22), kRed);
    // A transparent pixel would also be "not red", so the raster must be seen to be painted here.
    EXPECT_EQ(picture.At(5, 22)[3], 255);
}

TEST_F(RenderGeometries, ALayerWithoutGeometriesIsRefusedNamingTheOverlay) {
    const std::string raster = WriteGrid(dir.File("grid.tif"), {0, 1, 0, 40, 0, -1}, "");
    // The columns are plain attributes with no coordinates, so the file opens as a layer but its
    // rows have no shape.
    const std::string table = dir.File("table.csv");
    WriteText(table, "name,height\nA,1\nB,2\n");
    const ProgramResult run =
        Tessella({"render", raster, "-o", dir.File("out.png"), "--overlay", table});
    EXPECT_EQ(run.exitCode, 1);
    // The message must quote both the option and the path, so that a user with several overlays
    // can tell which one was refused.
    EXPECT_NE(run.err.find("--overlay '" + table + "'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no geometries to draw"), std::string::npos) << run.err;
    // A refused overlay must not leave a picture behind, not even one of the raster alone.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
}

}  // namespace
}  // namespace tessella::test

namespace tessella::test {
namespace {

// The map position of cell position (column, row) under a geotransform.
std::pair<double, double> MapAt(const std::vector<double>& g, double column, double row) {
    // With the rotated grid used below, cell position (4.5, 5.5) gives x = 100 + 3.6 + 3.3 = 106.9
    // and y = 200 + 2.7 - 4.4 = 198.3.
    return {g[0] + g[1] * column + g[2] * row, g[3] + g[4] * column + g[5] * row};
}

// WKT separates x and y by a space. std::to_string gives six decimals, far finer than a cell here.
std::string Point(const std::pair<double, double>& p) {
    return std::to_string(p.first) + " " + std::to_string(p.second);
}

TEST_F(RenderGeometries, OverlaysOnARotatedRasterLandWhereTheGeotransformPutsThem) {
    // The column step (0.8, 0.6) and the row step (0.6, -0.8) are both of length 1 and at right
    // angles, so the cells are unit squares, only turned.
    const std::vector<double> rotated{100, 0.8, 0.6, 200, 0.6, -0.8};
    const std::string raster = WriteGrid(dir.File("rotated.tif"), rotated, "");
    // The halves put the marks at cell centres, so rounding in the file cannot push them into a
    // neighbouring cell. The line follows raster row 5 and must come out level in the picture,
    // although it slopes on the map.
    const std::string vector = WriteGeometries(
        dir.File("marks.geojson"), {"LINESTRING (" + Point(MapAt(rotated, 4.5, 5.5)) + ", " +
                                        Point(MapAt(rotated, 36.5, 5.5)) + ")",
                                    "POINT (" + Point(MapAt(rotated, 10.5, 30.5)) + ")"});
    struct Case {
        std::vector<std::string> size;
        // At half width the cell positions halve and are floored: row 5.5 becomes 2.75, so 2, and
        // the point (10.5, 30.5) becomes (5.25, 15.25), so (5, 15).
        int lineRow, pointColumn, pointRow;
    };
    for (const Case& c : {Case{{}, 5, 10, 30}, Case{{"--width", "20"}, 2, 5, 15},
                          Case{{"--width", "20", "--exact"}, 2, 5, 15}}) {
        std::vector<std::string> args = {
            "render", raster, "-o", dir.File("out.png"), "--overlay", vector + "=#C00000"};
        args.insert(args.end(), c.size.begin(), c.size.end());
        const ProgramResult run = Tessella(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("rotates or shears"), std::string::npos) << run.err;
        const Picture picture = ReadPicture(dir.File("out.png"));
        // The middle column lies between the ends of the line at both sizes: 20 within 4.5 to
        // 36.5, or 10 within 2.25 to 18.25.
        const int middle = picture.width / 2;
        // The number in the message is the count of size options, 0, 2 or 3, which tells the three
        // cases apart.
        EXPECT_EQ(picture.At(middle, c.lineRow), kRed) << c.size.size();
        // The rows above and below must stay clear, which a tilted, shifted or thicker line would
        // break.
        EXPECT_NE(picture.At(middle, c.lineRow - 1), kRed) << c.size.size();
        EXPECT_NE(picture.At(middle, c.lineRow + 1), kRed) << c.size.size();
        EXPECT_EQ(picture.At(c.pointColumn, c.pointRow), kRed) << c.size.size();
    }
}

TEST_F(RenderGeometries, AnExactPictureOfAnotherWidthPutsALineOnTheRowTheGeotransformGives) {
    // 100 x 50 cells painted 33 x 17: raster row 47.2 lies on picture row
    // floor(47.2 * 17 / 50) = 16; a cell height taken from the width ratio
    // (100 / 33) would put it on row 15.
    RasterFixture grid;
    grid.width = 100;
    grid.height = 50;
    grid.geoTransform = std::vector<double>{0, 1, 0, 50, 0, -1};
    grid.values.assign(5000, 7.5);
    const std::string raster = WriteRaster(dir.File("wide.tif"), grid);
    const std::string line =
        WriteGeometries(dir.File("line.geojson"), {"LINESTRING (0.5 2.8, 99.5 2.8)"});
    // With and without --exact the line must land on the same row.
    for (const bool exact : {true, false}) {
        std::vector<std::string> args = {"render",  raster, "-o",        dir.File("out.png"),
                                         "--width", "33",   "--overlay", line + "=#C00000"};
        if (exact) args.push_back("--exact");
        const ProgramResult run = Tessella(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Picture picture = ReadPicture(dir.File("out.png"));
        // 50 * 33 / 100 = 16.5 rows, rounded up to 17. The expected row below rests on this
        // height, so another height ends the test.
        ASSERT_EQ(picture.height, 17);
        // Every row of the middle column is checked, so a line that is doubled, too thick or one
        // row off fails, as does a missing one.
        for (int y = 0; y < 17; ++y)
            EXPECT_EQ(picture.At(16, y) == kRed, y == 16) << "exact " << exact << " row " << y;
    }
}

}  // namespace
}  // namespace tessella::test
