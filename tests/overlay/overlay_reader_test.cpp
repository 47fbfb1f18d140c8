// Overlay reader through the public interface: which layer is read, which
// geometries become paths or points, attribute fields, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "tessella.h"

namespace tessella::test {
namespace {

using Vertices = std::vector<std::pair<double, double>>;

// Copies the path list out through the public calls, one entry per path. A path without vertices
// still gives an empty entry, so the size of the result is the number of paths. The walk does not
// load anything: on an overlay whose points were never asked for, the first path is null and the
// result is empty, which looks the same as an overlay without paths. Tests therefore call Points
// first.
std::vector<Vertices> Paths(Overlay* overlay) {
    std::vector<Vertices> paths;
    for (OverlayPath* path = FirstOverlayPath(overlay); path; path = NextOverlayPath(path)) {
        Vertices vertices;
        for (int32_t i = 0; i < GetOverlayPathCount(path); ++i)
            vertices.emplace_back(GetOverlayPathPointX(path, i), GetOverlayPathPointY(path, i));
        paths.push_back(vertices);
    }
    return paths;
}

struct Point {
    double x, y, value;
    std::string name;
};

// Walks the point list and copies position, value and name. The first call of the walk is also
// what reads the overlay, so this helper has to run before Paths even where a test has no interest
// in points. The field names matter only on that first read.
std::vector<Point> Points(Overlay* overlay, const char* valueField = nullptr,
                          const char* nameField = nullptr) {
    std::vector<Point> points;
    for (OverlayPoint* p = FirstOverlayPoint(overlay, valueField, nameField); p;
         p = NextOverlayPoint(p)) {
        // The reported length counts the terminating NUL: "Alpha" gives 6 and an empty name gives
        // 1. The '#' filling makes a terminator that was not written show up in the next check.
        std::string name(static_cast<std::size_t>(GetOverlayPointNameLength(p)), '#');
        GetOverlayPointName(p, name.data());
        EXPECT_EQ(name.back(), '\0');
        // Drops the terminator, which std::string would otherwise count as a character and so
        // compare unequal to "Alpha".
        name.pop_back();
        points.push_back({GetOverlayPointX(p), GetOverlayPointY(p), GetOverlayPointData(p), name});
    }
    return points;
}

class OverlayReader : public ::testing::Test {
  protected:
    // Gives an overlay holding one feature for each WKT text, in the order given.
    Overlay* Open(const std::vector<std::string>& wkts) { return OpenGeometries(dir, wkts); }
    TempDir dir;
    // Number of files written so far by the test, used to give each its own name.
    int files = 0;
};

TEST_F(OverlayReader, PathsAppearOnlyOnceTheOverlayIsRead) {
    Overlay* overlay = Open({"LINESTRING (0 0, 1 1)"});
    // This must stay ahead of the Points call, which reads the overlay. Swapped, the first path
    // would no longer be null.
    EXPECT_EQ(FirstOverlayPath(overlay), nullptr);
    // The list is empty because the only geometry is a line, yet the call still does the reading
    // that the next check depends on.
    EXPECT_TRUE(Points(overlay).empty());
    ASSERT_EQ(Paths(overlay), (std::vector<Vertices>{{{0, 0}, {1, 1}}}));
}

TEST_F(OverlayReader, GeometriesBecomePathsOrPointsByType) {
    struct Case {
        const char* wkt;
        std::vector<Vertices> paths;
        std::vector<std::pair<double, double>> points;
    };
    // Each row gives the WKT, the paths and the points expected. Z values are dropped. A
    // multipolygon gives one path per part, while multilines, multipoints and collections give
    // nothing, not even their members.
    const Case cases[] = {
        {"LINESTRING (1 2, 3 4, 5 6)", {{{1, 2}, {3, 4}, {5, 6}}}, {}},
        {"LINESTRING Z (1 2 9, 3 4 9)", {{{1, 2}, {3, 4}}}, {}},
        {"POINT (7 8)", {}, {{7, 8}}},
        {"POINT Z (7 8 9)", {}, {{7, 8}}},
        // A closed ring keeps its closing vertex; holes are not outlined.
        {"POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 2 1, 2 2, 1 1))",
         {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}},
         {}},
        {"MULTIPOLYGON (((0 0, 9 0, 9 9, 0 0), (1 1, 2 1, 2 2, 1 1)),"
         " ((20 20, 29 20, 29 29, 20 20), (21 21, 22 21, 22 22, 21 21)))",
         {{{0, 0}, {9, 0}, {9, 9}, {0, 0}}, {{20, 20}, {29, 20}, {29, 29}, {20, 20}}},
         {}},
        {"MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))", {}, {}},
        {"MULTIPOINT ((0 0), (1 1))", {}, {}},
        {"GEOMETRYCOLLECTION (POINT (1 1), LINESTRING (0 0, 1 1))", {}, {}},
    };
    for (const Case& c : cases) {
        Overlay* overlay = Open({c.wkt});
        std::vector<std::pair<double, double>> points;
        // Points goes first because it loads the overlay; Paths below would otherwise be empty for
        // each case.
        for (const Point& p : Points(overlay))
            points.emplace_back(p.x, p.y);
        EXPECT_EQ(points, c.points) << c.wkt;
        EXPECT_EQ(Paths(overlay), c.paths) << c.wkt;
    }
}

TEST_F(OverlayReader, EmptyGeometriesAndFeaturesWithoutGeometry) {
    const std::string path = dir.File("empty.gpkg");
    WriteVector(path, "GPKG",
                {{"things",
                  {},
                  {},
                  {{"POLYGON EMPTY", {}},
                   {"", {}},
                   {"LINESTRING EMPTY", {}},
                   {"POINT EMPTY", {}},
                   {"POINT (1 2)", {}}}}});
    Overlay* overlay = OpenOverlay(path.c_str());
    ASSERT_NE(overlay, nullptr);
    // An empty point is still a point, at no position: NaN, NaN.
    const auto points = Points(overlay);
    // Five features give two points, the empty one and (1 2). The size is asserted because the
    // lines below index the list.
    ASSERT_EQ(points.size(), 2u);
    // NaN compares unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(points[0].x));
    EXPECT_TRUE(std::isnan(points[0].y));
    EXPECT_EQ(points[1].x, 1.0);
    // The empty line string still gives a path, of no vertices; the polygon
    // without a ring gives nothing.
    const auto paths = Paths(overlay);
    // Of the polygon, the line string and the feature without geometry, the line string alone
    // leaves a path.
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths[0].empty());
    // Asks for the count directly, since the loop in Paths would also turn a negative count into
    // an empty list.
    EXPECT_EQ(GetOverlayPathCount(FirstOverlayPath(overlay)), 0);
}

TEST_F(OverlayReader, EachListKeepsFeatureOrder) {
    // Lines, points and a polygon alternate here, so a list sorted by geometry type would show:
    // the polygon has to come between the two line strings.
    Overlay* overlay =
        Open({"LINESTRING (0 0, 1 0)", "POINT (5 5)", "POLYGON ((0 0, 2 0, 2 2, 0 0))",
              "POINT (6 6)", "LINESTRING (3 3, 4 4)"});
    const auto points = Points(overlay);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 5.0);
    EXPECT_EQ(points[1].x, 6.0);
    EXPECT_EQ(Paths(overlay),
              (std::vector<Vertices>{
                  {{0, 0}, {1, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 0}}, {{3, 3}, {4, 4}}}));
}

TEST_F(OverlayReader, TheLayerNamedArcWinsElseTheFirstLayer) {
    const VectorLayer first{"first", {}, {}, {{"LINESTRING (1 1, 2 2)", {}}}};
    // The layer sits between two others, so being first or last cannot explain its being picked.
    // Its point also tells it from the first layer, which has none.
    const VectorLayer arc{"arc", {}, {}, {{"LINESTRING (5 5, 6 6)", {}}, {"POINT (7 7)", {}}}};
    const VectorLayer third{"third", {}, {}, {{"POINT (9 9)", {}}}};

    const std::string withArc = WriteVector(dir.File("arc.gpkg"), "GPKG", {first, arc, third});
    Overlay* overlay = OpenOverlay(withArc.c_str());
    // Reading all three layers would give two points, (7 7) and (9 9), and reading the first would
    // give none. The third also has one point, so the path check below is needed to rule it out.
    ASSERT_EQ(Points(overlay).size(), 1u);
    EXPECT_EQ(Paths(overlay), (std::vector<Vertices>{{{5, 5}, {6, 6}}}));

    const std::string noArc = WriteVector(dir.File("noarc.gpkg"), "GPKG", {first, third});
    overlay = OpenOverlay(noArc.c_str());
    // The point of the third layer must not appear when the first is the one read.
    EXPECT_TRUE(Points(overlay).empty());
    EXPECT_EQ(Paths(overlay), (std::vector<Vertices>{{{1, 1}, {2, 2}}}));
}

TEST_F(OverlayReader, PointAttributesComeFromTheFirstLoad) {
    // Each feature lists its values in field order, the numeric fields before the text ones:
    // height, other, label.
    const std::string path = WriteVector(
        dir.File("towns.shp"), "ESRI Shapefile",
        {{"towns",
          {"height", "other"},
          {"label"},
          {{"POINT (10 20)", {"12.5", "1", "Alpha"}}, {"POINT (30 40)", {"-3", "2", ""}}}}});
    Overlay* overlay = OpenOverlay(path.c_str());
    ASSERT_NE(overlay, nullptr);
    auto points = Points(overlay, "height", "label");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].value, 12.5);
    EXPECT_EQ(points[0].name, "Alpha");
    EXPECT_EQ(points[1].value, -3.0);
    EXPECT_EQ(points[1].name, "");
    EXPECT_EQ(points[1].x, 30.0);
    EXPECT_EQ(points[1].y, 40.0);

    // A second walk with other field names gets the first load's values.
    points = Points(overlay, "other", nullptr);
    // Had the fields been read again, the value would be 1 from "other" and the name would be
    // empty.
    EXPECT_EQ(points[0].value, 12.5);
    EXPECT_EQ(points[0].name, "Alpha");
}

TEST_F(OverlayReader, EmptyOrUnknownFieldNamesGiveZeroAndAnEmptyName) {
    const VectorLayer towns{"towns", {"height"}, {"label"}, {{"POINT (1 2)", {"4", "Beta"}}}};
    for (const auto& [valueField, nameField] : std::vector<std::pair<const char*, const char*>>{
             {"", ""}, {nullptr, nullptr}, {"nosuch", "nosuch"}}) {
        // Each round writes and opens a file of its own, because an overlay keeps the values of
        // its first load and a shared one would test only the first pair of names.
        const std::string path = WriteVector(
            dir.File("towns" + std::to_string(++files) + ".geojson"), "GeoJSON", {towns});
        Overlay* overlay = OpenOverlay(path.c_str());
        OverlayPoint* point = FirstOverlayPoint(overlay, valueField, nameField);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(GetOverlayPointData(point), 0.0);
        // One is the terminator alone, so a caller can size a buffer from the length without a
        // special case.
        EXPECT_EQ(GetOverlayPointNameLength(point), 1);
        // Filled beforehand, so that an empty result proves the terminator was written.
        char name[4] = "xyz";
        GetOverlayPointName(point, name);
        EXPECT_STREQ(name, "");
    }
}

TEST_F(OverlayReader, BadInputGivesNullOrNeutralAnswers) {
    EXPECT_EQ(OpenOverlay(nullptr), nullptr);
    EXPECT_EQ(OpenOverlay(dir.File("missing.shp").c_str()), nullptr);
    WriteText(dir.File("junk.geojson"), "{ this is not json");
    EXPECT_EQ(OpenOverlay(dir.File("junk.geojson").c_str()), nullptr);
    RasterFixture raster;
    raster.width = raster.height = 2;
    raster.values = {1, 2, 3, 4};
    // A readable raster, unlike the junk above, is refused for what it holds and not for being
    // unreadable.
    const std::string tif = WriteRaster(dir.File("raster.tif"), raster);
    EXPECT_EQ(OpenOverlay(tif.c_str()), nullptr);

    // Null handles end a walk or give a neutral value: null, 0, NaN, or a name length of 1 as for
    // an empty name.
    EXPECT_EQ(FirstOverlayPoint(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(FirstOverlayPath(nullptr), nullptr);
    EXPECT_EQ(NextOverlayPoint(nullptr), nullptr);
    EXPECT_EQ(NextOverlayPath(nullptr), nullptr);
    EXPECT_EQ(GetOverlayPathCount(nullptr), 0);
    EXPECT_TRUE(std::isnan(GetOverlayPointX(nullptr)));
    EXPECT_TRUE(std::isnan(GetOverlayPathPointY(nullptr, 0)));
    EXPECT_EQ(GetOverlayPointNameLength(nullptr), 1);

    Overlay* overlay = Open({"LINESTRING (0 0, 1 1)"});
    // The result is dropped on purpose: the call loads the overlay so that the path below exists.
    Points(overlay);
    OverlayPath* path = FirstOverlayPath(overlay);
    ASSERT_NE(path, nullptr);
    // The path has vertices 0 and 1, so -1 and 2 are the nearest indexes outside it. The two
    // extremes catch a range check whose arithmetic overflows.
    for (int32_t index : {-1, 2, INT32_MAX, INT32_MIN}) {
        EXPECT_TRUE(std::isnan(GetOverlayPathPointX(path, index))) << index;
        EXPECT_TRUE(std::isnan(GetOverlayPathPointY(path, index))) << index;
    }
}

}  // namespace
}  // namespace tessella::test
