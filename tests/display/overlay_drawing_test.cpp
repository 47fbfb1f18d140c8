// Drawing overlays onto completed bitmaps: the pixel mapping, the 2-pixel
// thinning, the display list, and coordinates that cannot be placed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display/overlay_drawing.h"
#include "support/bitmap_reader.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "tessella.h"

namespace tessella::test {
namespace {

using Pixels = std::set<std::pair<int32_t, int32_t>>;
constexpr int32_t kRed = 0x0000FF;  // 0x00BBGGRR
constexpr int32_t kBlue = 0xFF0000;

// Pixels of the picture that are not the background left by the rows.
Pixels Drawn(const BitmapPicture& picture, uint32_t background = 0) {
    Pixels drawn;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            if (picture.At(x, y) != background) drawn.insert({x, y});
    return drawn;
}

// A bitmap whose rows were never added (every byte 0), completed with the
// display list as it stands.
BitmapPicture Draw(int32_t w, int32_t h, double originX, double originY, double cellX,
                   double cellY) {
    StartBuildClassifiedBitmap(w, h);
    return CompleteAndRead(originX, originY, cellX, cellY);
}

class OverlayDrawing : public ::testing::Test {
  protected:
    ~OverlayDrawing() override { ClearOverlays(); }
    Overlay* Open(const std::vector<std::string>& wkts) { return OpenGeometries(dir, wkts); }
    TempDir dir;
};

TEST_F(OverlayDrawing, PixelsAreTruncatedTowardZero) {
    // Origin (100, 200), pixel size (10, -10): (115, 185) is column 1, row 1;
    // (95, 200) is column 0 (-0.5 truncated), so a line ending there stops
    // short of column 0.
    AddOverlay(Open({"LINESTRING (115 185, 155 185)", "LINESTRING (135 200, 95 200)"}), kRed);
    const BitmapPicture picture = Draw(8, 4, 100, 200, 10, -10);
    EXPECT_EQ(Drawn(picture), (Pixels{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {3, 0}, {2, 0}, {1, 0}}));
    EXPECT_EQ(picture.At(1, 1), 0xFFFF0000u);  // red, fourth byte 255
}

TEST_F(OverlayDrawing, ThinningSkipsVerticesWithinTwoPixels) {
    struct Case {
        const char* wkt;
        Pixels pixels;
    };
    const Case cases[] = {
        // Squared distance exactly 4: the middle vertex is passed over.
        {"LINESTRING (0.5 0.5, 2.5 0.5, 2.5 5.5)", {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        // 2.01 pixels: drawn to.
        {"LINESTRING (0.5 0.5, 2.51 0.5, 2.51 5.5)",
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        // The last vertex is drawn to however close.
        {"LINESTRING (0.5 0.5, 1.5 0.5)", {{0, 0}}},
        {"LINESTRING (0.5 0.5, 1.2 0.5, 1.9 0.5, 2.6 0.5)", {{0, 0}, {1, 0}}},
        // One vertex only moves.
        {"LINESTRING (3.5 3.5)", {}},
        {"LINESTRING EMPTY", {}},
        // Polygon outlines are drawn, points never.
        {"POLYGON ((1 1, 4 1, 4 4, 1 1))",
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {3, 3}, {2, 2}}},
        {"POINT (2 2)", {}},
    };
    for (const Case& c : cases) {
        ClearOverlays();
        AddOverlay(Open({c.wkt}), kRed);
        EXPECT_EQ(Drawn(Draw(8, 8, 0, 0, 1, 1)), c.pixels) << c.wkt;
    }
}

TEST_F(OverlayDrawing, LaterEntriesDrawOverEarlierOnes) {
    Overlay* overlay = Open({"LINESTRING (0.5 0.5, 4.5 0.5)"});
    AddOverlay(overlay, kRed);
    AddOverlay(overlay, kBlue);
    const BitmapPicture picture = Draw(6, 1, 0, 0, 1, 1);
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(picture.At(x, 0), 0xFF0000FFu) << x;  // blue on top
}

TEST_F(OverlayDrawing, TheListIsDrawnOnEveryCompletionUntilChanged) {
    Overlay* overlay = Open({"LINESTRING (0.5 0.5, 3.5 0.5)"});
    AddOverlay(overlay, kRed);
    EXPECT_EQ(Drawn(Draw(4, 1, 0, 0, 1, 1)).size(), 3u);
    EXPECT_EQ(Drawn(Draw(4, 1, 0, 0, 1, 1)).size(), 3u);
    ClearOverlays();
    EXPECT_TRUE(Drawn(Draw(4, 1, 0, 0, 1, 1)).empty());
    AddOverlay(overlay, kRed);  // back on the list without reopening
    EXPECT_EQ(Drawn(Draw(4, 1, 0, 0, 1, 1)).size(), 3u);
    AddOverlay(nullptr, kRed);  // not added
    EXPECT_EQ(Drawn(Draw(4, 1, 0, 0, 1, 1)).size(), 3u);
}

TEST_F(OverlayDrawing, LinesGoOverTheRowsAndNothingElseChanges) {
    AddOverlay(Open({"POINT (1 1)", "MULTILINESTRING ((0 0, 5 5))"}), kRed);
    StartBuildClassifiedBitmap(4, 4);
    const float row[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        AddGrayBitmapRow(row, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Drawn(CompleteAndRead(0, 0, 1, 1), Grey(240)).empty());
}

TEST_F(OverlayDrawing, CompletingWithoutABitmapStillLoadsTheOverlays) {
    Overlay* overlay = Open({"LINESTRING (0 0, 9 9)"});
    AddOverlay(overlay, kRed);
    EXPECT_EQ(FirstOverlayPath(overlay), nullptr);
    EXPECT_EQ(CompleteBuildBitmap(0, 0, 1, 1), nullptr);
    EXPECT_NE(FirstOverlayPath(overlay), nullptr);
    // Loaded by drawing: no field names, so points carry 0 and no name.
}

TEST_F(OverlayDrawing, TheMappingIsTakenInSinglePrecision) {
    // 100000000.3 becomes 100000000 in single precision, so the vertex at
    // 100000001.2 is at pixel 1.2, column 1 (not 0.9, column 0).
    AddOverlay(Open({"LINESTRING (100000001.2 0.5, 100000004.2 0.5)"}), kRed);
    EXPECT_EQ(Drawn(Draw(8, 1, 100000000.3, 0, 1, 1)), (Pixels{{1, 0}, {2, 0}, {3, 0}}));
}

TEST_F(OverlayDrawing, HugeCoordinatesAndAZeroPixelSizeDrawNothingAstray) {
    AddOverlay(Open({"LINESTRING (0.5 0.5, 1e300 0.5, 6.5 0.5)", "LINESTRING (-1e9 2.5, 1e9 2.5)"}),
               kRed);
    // The vertex that cannot be placed breaks the first path: no line goes
    // towards it; the far but placeable line is clipped to row 2.
    Pixels row2;
    for (int32_t x = 0; x < 8; ++x)
        row2.insert({x, 2});
    EXPECT_EQ(Drawn(Draw(8, 4, 0, 0, 1, 1)), row2);
    EXPECT_TRUE(Drawn(Draw(8, 4, 0, 0, 0, 0)).empty());
    EXPECT_TRUE(Drawn(Draw(8, 4, 0, 0, 0, 1)).empty());
}

TEST(OverlayPathDrawing, VerticesThatCannotBePlacedBreakThePath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> coords;
        Pixels pixels;
    };
    const Case cases[] = {
        {{0.5, 0.5, nan, 0.5, 5.5, 0.5}, {}},
        {{0.5, 0.5, 3.5, 0.5, inf, 0.5, 5.5, 1.5, 8.5, 1.5},
         {{0, 0}, {1, 0}, {2, 0}, {5, 1}, {6, 1}, {7, 1}}},
        // A run ending in a passed-over vertex is drawn to that vertex.
        {{0.5, 0.5, 1.5, 0.5, 3e9, 0.5}, {{0, 0}}},
        {{-3e9, 0.5, 0.5, 0.5, 4.5, 0.5}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(10 * 2 * 4);
        LineDrawer drawer(LineTarget{bytes.data(), 10, 2, 40});
        std::vector<double> coords = c.coords;
        OverlayPath path;
        path.count = static_cast<int32_t>(coords.size() / 2);
        path.coords = coords.data();
        DrawPath(drawer, path, PixelMapping{0, 0, 1, 1});
        Pixels drawn;
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 10; ++x)
                if (bytes[(y * 10 + x) * 4 + 3]) drawn.insert({x, y});
        EXPECT_EQ(drawn, c.pixels) << "case with " << path.count << " vertices";
    }
}

}  // namespace
}  // namespace tessella::test
