// Labels that read: placed beside their markers, inside the picture, never
// over one another, the higher priority first; fields checked by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "maps/label_layout.h"
#include "support/fixtures.h"
#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"

namespace tessella::test {
namespace {

using maps::LabelBox;
using maps::LabelWanted;
using maps::PlaceLabels;

// Tests label placement at two levels. The LabelLayout tests call PlaceLabels directly with
// made-up boxes and check the geometry of what it returns, and the RenderLabels tests run the
// whole program with a vector overlay and check its messages and exit codes. For the latter, SetUp
// writes a global grid and 240 cities whose population equals their number, so crowding and
// priorities are the same on each run.
ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

TEST(LabelLayout, DenseLabelsNeverOverlapNorRunOffThePicture) {
    // 240 labels 40 to 110 pixels wide over a 600 x 400 picture, markers on
    // every edge included; no label covers a marker either.
    std::vector<LabelWanted> labels;
    std::vector<LabelBox> markers;
    for (int i = 0; i < 240; ++i) {
        // The multipliers scatter the markers without randomness: label 1 sits at column 37, row
        // 53 and is 47 pixels wide. All priorities are 0, so only the order can break ties.
        labels.push_back({(i * 37) % 600, (i * 53) % 400, 40 + (i * 7) % 70, 11, 3, 0});
        markers.push_back(
            {labels[i].column - 4, labels[i].row - 4, labels[i].column + 5, labels[i].row + 5});
    }
    const auto placed = PlaceLabels(labels, 600, 400, markers);
    // Results come back one per label in the order given, with an empty optional for a label left
    // out.
    ASSERT_EQ(placed.size(), labels.size());
    std::vector<LabelBox> boxes;
    for (const auto& place : placed)
        if (place) boxes.push_back(place->box);
    // Without these bounds the checks below would pass on an empty layout; the upper one proves
    // that crowding really left labels out.
    EXPECT_GT(boxes.size(), 20u);
    EXPECT_LT(boxes.size(), 240u);
    for (std::size_t a = 0; a < boxes.size(); ++a) {
        EXPECT_GE(boxes[a].left, 0);
        EXPECT_GE(boxes[a].top, 0);
        EXPECT_LE(boxes[a].right, 600);
        EXPECT_LE(boxes[a].bottom, 400);
        // Starting at a + 1 tests each pair once and never a box against itself.
        for (std::size_t b = a + 1; b < boxes.size(); ++b)
            EXPECT_FALSE(boxes[a].Overlaps(boxes[b])) << a << " and " << b;
        // This includes the label's own marker.
        for (const LabelBox& marker : markers)
            EXPECT_FALSE(boxes[a].Overlaps(marker)) << a << " covers a marker";
    }
}

TEST(LabelLayout, WhereTwoCollideTheHigherPriorityThenTheEarlierStays) {
    // Three labels on one marker fill its right, left and top places; a
    // fourth (below) still fits, a fifth does not.
    struct Case {
        std::vector<double> priorities;
        std::vector<bool> kept;
    };
    // Equal priorities let the first four in. In the second case label 4 is placed first, then 0,
    // 1 and 2 fill up, so label 3 drops out. In the third the lowest priority, label 0, loses.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {true, true, true, true, false}},
        {{0, 0, 0, 0, 5}, {true, true, true, false, true}},
        {{1, 2, 3, 4, 5}, {false, true, true, true, true}},
    };
    for (const Case& c : cases) {
        std::vector<LabelWanted> labels;
        for (double priority : c.priorities)
            labels.push_back({100, 100, 30, 11, 3, priority});
        // No marker boxes are passed, so the labels compete only with one another.
        const auto placed = PlaceLabels(labels, 200, 200);
        for (std::size_t i = 0; i < labels.size(); ++i)
            EXPECT_EQ(placed[i].has_value(), c.kept[i]) << "label " << i;
    }
}

// The layout as it was first written: every place checked against every
// box taken so far. The fast layout must place exactly the same labels.
std::vector<std::optional<maps::PlacedLabel>> ReferencePlacement(
    const std::vector<LabelWanted>& labels, int width, int height,
    const std::vector<LabelBox>& obstacles) {
    std::vector<std::size_t> order(labels.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return labels[a].priority > labels[b].priority;
    });
    std::vector<std::optional<maps::PlacedLabel>> placed(labels.size());
    std::vector<LabelBox> taken = obstacles;
    for (std::size_t i : order) {
        const LabelWanted& l = labels[i];
        const int middle = l.row + (l.ascent - l.descent) / 2;
        const int line = l.ascent + l.descent + 4;
        const std::pair<int, int> origins[] = {{l.column + 7, middle},
                                               {l.column - 7 - l.width, middle},
                                               {l.column - l.width / 2, middle - line},
                                               {l.column - l.width / 2, middle + line}};
        for (const auto& [x, baseline] : origins) {
            const LabelBox box{x - 2, baseline - l.ascent - 2, x + l.width + 2,
                               baseline + l.descent + 2};
            const bool inside =
                box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height;
            if (!inside || std::any_of(taken.begin(), taken.end(),
                                       [&](const LabelBox& t) { return t.Overlaps(box); }))
                continue;
            placed[i] = maps::PlacedLabel{box, x, baseline};
            taken.push_back(box);
            break;
        }
    }
    return placed;
}

// Whether two placements agree label for label, place for place.
::testing::AssertionResult SamePlacement(
    const std::vector<std::optional<maps::PlacedLabel>>& got,
    const std::vector<std::optional<maps::PlacedLabel>>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "another count";
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (got[i].has_value() != want[i].has_value())
            return ::testing::AssertionFailure()
                   << "label " << i << (want[i] ? " left out" : " placed");
        if (!want[i]) continue;
        const LabelBox& a = got[i]->box;
        const LabelBox& b = want[i]->box;
        if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom ||
            got[i]->x != want[i]->x || got[i]->baseline != want[i]->baseline)
            return ::testing::AssertionFailure() << "label " << i << " moved";
    }
    return ::testing::AssertionSuccess();
}

TEST(LabelLayout, PlacesExactlyWhatCheckingEveryBoxPlaces) {
    // Crowds of labels of every width over markers, extra obstacles partly or
    // wholly outside the picture, and boxes without pixels (obstacles, and
    // labels of a negative width); priorities with ties; sparse and crowded
    // pictures. Measured widths are never negative.
    std::mt19937 random(7);
    for (const auto& [width, height, count] :
         {std::tuple{300, 200, 60}, std::tuple{600, 400, 1500}, std::tuple{97, 61, 30}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::uniform_int_distribution<int> column(-10, width + 10), row(-10, height + 10);
        std::uniform_int_distribution<int> textWidth(-8, 90), priority(0, 3), side(-3, 30);
        std::vector<LabelWanted> labels;
        std::vector<LabelBox> obstacles;
        for (int i = 0; i < count; ++i) {
            const int c = column(random), r = row(random);
            labels.push_back(
                {c, r, textWidth(random), 11, 3, static_cast<double>(priority(random))});
            obstacles.push_back({c - 4, r - 4, c + 5, r + 5});
            if (i % 10 == 0) {
                const int x = column(random), y = row(random);
                obstacles.push_back({x, y, x + side(random), y + side(random)});
            }
        }
        const auto expected = ReferencePlacement(labels, width, height, obstacles);
        EXPECT_TRUE(SamePlacement(PlaceLabels(labels, width, height, obstacles), expected));
        std::size_t placedCount = 0;
        for (const auto& place : expected)
            placedCount += place.has_value();
        EXPECT_GT(placedCount, 0u);
        EXPECT_LT(placedCount, labels.size());

        std::vector<LabelWanted> measurable = labels, unmeasured = labels;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            measurable[i].width = std::max(labels[i].width, 0);
            unmeasured[i].width = -1;  // the measure gives the widths
        }
        EXPECT_TRUE(SamePlacement(PlaceLabels(unmeasured, width, height, obstacles,
                                              [&](std::size_t i) { return measurable[i].width; }),
                                  ReferencePlacement(measurable, width, height, obstacles)));
    }
    // A label of a negative width is placed as a box without pixels, and
    // still keeps a later label from the place around it.
    const std::vector<LabelWanted> inverted = {{100, 100, -10, 11, 3, 9}, {90, 100, 16, 11, 3, 0}};
    const auto reference = ReferencePlacement(inverted, 200, 200, {});
    ASSERT_TRUE(reference[1]);
    EXPECT_LT(reference[1]->box.right, 90) << "the fixture's second label goes left";
    EXPECT_TRUE(SamePlacement(PlaceLabels(inverted, 200, 200), reference));
}

TEST(LabelLayout, ALabelByTheEdgeMovesInsideOrIsLeftOut) {
    // At the right edge the label goes left; in a picture too small for it,
    // it is left out.
    const auto right = PlaceLabels({{195, 50, 30, 11, 3, 0}}, 200, 100);
    ASSERT_TRUE(right[0]);
    // To the right the label would reach 195 + 30 = 225, past the picture's 200 columns, so its
    // box must end left of the marker.
    EXPECT_LT(right[0]->box.right, 195);
    EXPECT_FALSE(PlaceLabels({{10, 10, 300, 11, 3, 0}}, 200, 100)[0]);
}

TEST(LabelLayout, ABoxEndingOnTheLastColumnOrRowIsInside) {
    // A box's right and bottom are one past its last pixel: a label 20 wide
    // right of a marker at column 71 ends its box at 100, inside a picture
    // 100 wide; so does a box ending on the last row, beside its marker.
    const struct {
        LabelWanted label;
        int x, baseline;
    } cases[] = {
        {{71, 50, 20, 11, 3, 0}, 78, 54},
        {{30, 91, 20, 11, 3, 0}, 37, 95},
    };
    for (const auto& c : cases) {
        const auto placed = PlaceLabels({c.label}, 100, 100);
        ASSERT_TRUE(placed[0]) << c.label.column << "," << c.label.row;
        EXPECT_EQ(placed[0]->x, c.x) << c.label.column << "," << c.label.row;
        EXPECT_EQ(placed[0]->baseline, c.baseline) << c.label.column << "," << c.label.row;
        EXPECT_EQ(std::max(placed[0]->box.right, placed[0]->box.bottom), 100);
    }
}

TEST(LabelLayout, OnlyMarkersRankedAsHighAsTheLabelBlockIt) {
    // A label of priority 5 at (100, 50), a marker 9 wide on each of its four
    // places (right, left, above, below); the label gets the first place
    // whose marker ranks below it. Its own marker and those of its rank or
    // higher are never covered.
    const LabelWanted label{100, 50, 30, 11, 3, 5};
    const LabelBox onRight{110, 46, 119, 55}, onLeft{80, 46, 89, 55}, above{111, 30, 120, 39},
        below{111, 62, 120, 71};
    const LabelBox own{96, 46, 105, 55};
    const struct {
        double right, left, up, down;
        std::optional<int> x;  // the placed label's origin, or none
    } cases[] = {
        {1, 1, 1, 1, 107},           // every marker ranks lower: the first place
        {5, 1, 1, 1, 63},            // one of the same rank blocks: the next place
        {9, 9, 9, 1, 85},            // only the one below ranks lower
        {9, 5, 7, 5, std::nullopt},  // none ranks lower: left out
    };
    for (const auto& c : cases) {
        const auto placed = PlaceLabels({label}, 200, 100, {onRight, onLeft, above, below, own}, {},
                                        {c.right, c.left, c.up, c.down, 5});
        ASSERT_EQ(placed[0].has_value(), c.x.has_value()) << c.right << c.left << c.up << c.down;
        if (!c.x) continue;
        EXPECT_EQ(placed[0]->x, *c.x) << c.right << c.left << c.up << c.down;
        EXPECT_FALSE(placed[0]->box.Overlaps(own));
    }
}

class RenderLabels : public ::testing::Test {
  protected:
    TempDir dir;
    std::string raster, cities;
    void SetUp() override {
        RasterFixture grid;
        grid.width = 120;
        grid.height = 60;
        // 120 x 60 cells of 3 degrees cover the whole globe, so each city falls inside the
        // picture.
        grid.geoTransform = std::vector<double>{-180, 3, 0, 90, 0, -3};
        for (int i = 0; i < grid.width * grid.height; ++i)
            grid.values.push_back(i % 97);
        raster = WriteRaster(dir.File("geoid.tif"), grid);
        // The attributes of a feature follow the field order: population, then name.
        VectorLayer layer{"cities", {"population"}, {"name"}, {}};
        for (int i = 0; i < 240; ++i)
            layer.features.push_back({"POINT (" + std::to_string(-175 + (i * 37) % 350) + " " +
                                          std::to_string(-85 + (i * 53) % 170) + ")",
                                      {std::to_string(i), "City number " + std::to_string(i)}});
        cities = WriteVector(dir.File("cities.gpkg"), "GPKG", {layer});
    }
};

TEST_F(RenderLabels, CrowdedLabelsAreLeftOutAndCounted) {
    const ProgramResult run =
        Tessella({"render", raster, "-o", dir.File("out.png"), "--overlay", cities, "--labels",
                  "name", "--label-priority", "population"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only the total is fixed; the number left out depends on the layout and is not tested.
    EXPECT_NE(run.err.find(" of 240 labels left out"), std::string::npos) << run.err;
}

TEST_F(RenderLabels, AFieldTheOverlayLacksIsAnErrorListingItsFields) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--labels", "nom"}, "--labels 'nom'"},
        {{"--labels", "name", "--label-priority", "size"}, "--label-priority 'size'"},
    };
    for (const auto& [options, named] : cases) {
        std::vector<std::string> args = {"render",    raster, "-o", dir.File("out.png"),
                                         "--overlay", cities};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult run = Tessella(args);
        EXPECT_EQ(run.exitCode, 2) << named;
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("its fields: population, name"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
    }
    const ProgramResult alone =
        Tessella({"render", raster, "-o", dir.File("out.png"), "--label-priority", "population"});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_NE(alone.err.find("--label-priority needs --labels"), std::string::npos) << alone.err;
}

// Polygons carry labels, at a point inside them: a ring around an empty
// middle (its centre lies outside it) is labelled beside a point of the
// ring. A field that the polygons lack is refused as it is for points.
TEST(RenderPolygonLabels, APolygonIsLabelledInsideItself) {
    TempDir dir;
    RasterFixture grid;
    grid.width = 200;
    grid.height = 100;
    grid.geoTransform = std::vector<double>{0, 1, 0, 100, 0, -1};
    grid.values.assign(200 * 100, 1.0);  // one value: the picture black
    const std::string raster = WriteRaster(dir.File("plain.tif"), grid);
    VectorLayer layer{"parks",
                      {"area"},
                      {"name"},
                      {{"POLYGON ((10 10, 190 10, 190 90, 10 90, 10 10), "
                        "(30 30, 170 30, 170 70, 30 70, 30 30))",
                        {"5", "Ring Park"}}}};
    const std::string parks = WriteVector(dir.File("parks.gpkg"), "GPKG", {layer});
    auto render = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {
            "render", raster, "-o", dir.File("out.png"), "--overlay", parks + "=#0000FF"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Tessella(args);
    };
    const ProgramResult nosuch = render({"--labels", "nosuch"});
    EXPECT_EQ(nosuch.exitCode, 2) << nosuch.err;
    EXPECT_NE(nosuch.err.find("--labels 'nosuch'"), std::string::npos) << nosuch.err;
    EXPECT_NE(nosuch.err.find("its fields: area, name"), std::string::npos) << nosuch.err;
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "no DejaVu Sans font";
    ASSERT_EQ(render({}).exitCode, 0);
    const Picture plain = ReadPicture(dir.File("out.png"));
    ASSERT_EQ(render({"--labels", "name"}).exitCode, 0);
    const Picture labelled = ReadPicture(dir.File("out.png"));
    // The label's halo on the black picture, its left edge by the ring's
    // left side (beside the centre it would begin past column 100).
    int changed = 0, firstColumn = 200;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (plain.At(x, y) != labelled.At(x, y)) {
                ++changed;
                firstColumn = std::min(firstColumn, x);
            }
    EXPECT_GT(changed, 50);
    EXPECT_LT(firstColumn, 32);
}

// A black picture 400 x 300, one map unit a pixel, with 600 labelled points:
// 289 of the greatest crowd a corner 6 pixels apart, the greatest of all in
// their middle; the rest, lesser, are scattered over the remainder.
class CrowdedCorner : public ::testing::Test {
  protected:
    TempDir dir;
    std::string raster;
    static constexpr int kTopColumn = 68, kTopRow = 68;  // the greatest point's pixel
    void SetUp() override {
        RasterFixture grid;
        grid.width = 400;
        grid.height = 300;
        grid.geoTransform = std::vector<double>{0, 1, 0, 300, 0, -1};
        grid.values.assign(400 * 300, 1.0);
        raster = WriteRaster(dir.File("plain.tif"), grid);
    }
    // The cities, the greatest named `topName` (empty: no label).
    std::string Cities(const std::string& topName) {
        VectorLayer layer{"cities", {"population"}, {"name"}, {}};
        auto add = [&](int column, int row, int population, const std::string& name) {
            layer.features.push_back(
                {"POINT (" + std::to_string(column) + ".5 " + std::to_string(299 - row) + ".5)",
                 {std::to_string(population), name}});
        };
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j) {
                const int column = 20 + 6 * i, row = 20 + 6 * j;
                if (column == kTopColumn && row == kTopRow)
                    add(column, row, 1000000, topName);
                else
                    add(column, row, 1000 + 17 * i + j, "Town " + std::to_string(17 * i + j));
            }
        for (int k = 0; k < 311; ++k)
            add(160 + (k * 37) % 230, 10 + (k * 53) % 280, k, "Village " + std::to_string(k));
        return WriteVector(dir.File(topName.empty() ? "nameless.gpkg" : "named.gpkg"), "GPKG",
                           {layer});
    }
    Picture Render(const std::string& cities) {
        const ProgramResult run =
            Tessella({"render", raster, "-o", dir.File("out.png"), "--overlay", cities + "=#0000FF",
                      "--labels", "name", "--label-priority", "population"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("600 of 600"), std::string::npos) << run.err;
        return ReadPicture(dir.File("out.png"));
    }
};

TEST_F(CrowdedCorner, TheGreatestLabelFindsRoomAmongLesserMarkers) {
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "no DejaVu Sans font";
    // The greatest label is placed first: with it left out the rest fall
    // as they did, so the two pictures differ only when it found room.
    const Picture nameless = Render(Cities(""));
    const Picture named = Render(Cities("Metropolis"));
    int changed = 0;
    for (int y = 0; y < named.height; ++y)
        for (int x = 0; x < named.width; ++x)
            changed += nameless.At(x, y) != named.At(x, y);
    EXPECT_GT(changed, 100);
}

}  // namespace
}  // namespace tessella::test
