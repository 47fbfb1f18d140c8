// The one-pixel line drawer: end pixel excluded, current position carried,
// pen bytes, and clipping that agrees with stepping every pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/line_drawer.h"

namespace tessella {
namespace {

using Pixels = std::set<std::pair<int32_t, int32_t>>;

// A zeroed image of four bytes a pixel with rows packed without padding. Drawn finds the pixels
// touched by their fourth byte, which the drawer sets to 255.
struct Canvas {
    Canvas(int32_t w, int32_t h)
        : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4) {}
    // The target points into bytes, so the canvas has to outlive the drawer and bytes must not be
    // resized meanwhile.
    LineTarget Target() { return {bytes.data(), width, height, width * 4}; }
    Pixels Drawn() const {
        Pixels drawn;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (bytes[(static_cast<std::size_t>(y) * width + x) * 4 + 3]) drawn.insert({x, y});
        return drawn;
    }
    int32_t width, height;
    std::vector<uint8_t> bytes;
};

// Steps every pixel of the segment, end excluded, keeping those inside.
Pixels Reference(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t w, int32_t h) {
    Pixels drawn;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // On a tie, as in an exact diagonal, x is the major axis.
    const bool xMajor = adx >= ady;
    const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    // The error is kept in units where 2 * major is one whole minor step. Starting at major, half
    // a step, rounds halves forward: for (0,0) to (4,2) it goes from 4 to 8 on the first step, so
    // y moves at once and the second pixel is (1,1).
    int64_t x = x0, y = y0, error = major;
    // Stopping before major leaves the end pixel out, and a segment of no length draws nothing.
    for (int64_t t = 0; t < major; ++t) {
        if (x >= 0 && x < w && y >= 0 && y < h) drawn.insert({int32_t(x), int32_t(y)});
        if (xMajor)
            x += sx;
        else
            y += sy;
        error += 2 * minor;
        // One subtraction is enough: minor is at most major, so the error stays below 4 * major
        // here and below 2 * major afterwards.
        if (error >= 2 * major) {
            error -= 2 * major;
            if (xMajor)
                y += sy;
            else
                x += sx;
        }
    }
    return drawn;
}

TEST(LineDrawer, EndPixelIsExcludedAndBecomesCurrent) {
    Canvas canvas(8, 8);
    LineDrawer drawer(canvas.Target());
    drawer.MoveTo(0, 0);
    drawer.LineTo(3, 0);
    drawer.LineTo(3, 3);
    EXPECT_EQ(drawer.CurrentX(), 3);
    EXPECT_EQ(drawer.CurrentY(), 3);
    // (3,0) is there as the start of the second line, not as the end of the first. (3,3) is the
    // end of the last line and stays blank.
    EXPECT_EQ(canvas.Drawn(), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}));
}

TEST(LineDrawer, SmallLinesInEveryDirection) {
    struct Case {
        int32_t x0, y0, x1, y1;
        Pixels pixels;
    };
    // Besides the eight directions' basics, the table pins rounding: (0,0) to (4,2) hits exact
    // halves, and (0,0) to (2,5) has y as its major axis.
    const Case cases[] = {
        {2, 2, 2, 2, {}},
        {2, 2, 3, 2, {{2, 2}}},
        {5, 5, 1, 5, {{5, 5}, {4, 5}, {3, 5}, {2, 5}}},
        {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},
        {4, 4, 1, 1, {{4, 4}, {3, 3}, {2, 2}}},
        {4, 1, 1, 4, {{4, 1}, {3, 2}, {2, 3}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        {3, 6, 3, 2, {{3, 6}, {3, 5}, {3, 4}, {3, 3}}},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        LineDrawer drawer(canvas.Target());
        drawer.MoveTo(c.x0, c.y0);
        drawer.LineTo(c.x1, c.y1);
        EXPECT_EQ(canvas.Drawn(), c.pixels) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(LineDrawer, PenColourIsRedInTheLowByte) {
    Canvas canvas(2, 1);
    LineDrawer drawer(canvas.Target());
    drawer.SetPen(0xAA112233u);  // the top byte is not a colour
    drawer.MoveTo(0, 0);
    drawer.LineTo(1, 0);
    // The low byte of the pen, 0x33, lands third and 0x11 first; the fourth byte is 255 whatever
    // the pen's top byte. The second pixel is the excluded end and stays zero.
    const uint8_t expected[8] = {0x11, 0x22, 0x33, 255, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(canvas.bytes.data(), expected, 8), 0);
}

TEST(LineDrawer, ClippingAgreesWithSteppingEveryPixel) {
    // A fixed seed repeats the same segments on each run, so a failure can be reproduced.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int32_t> near(-40, 60);
    std::uniform_int_distribution<int32_t> far(-3000, 3000);
    for (int i = 0; i < 4000; ++i) {
        // Odd rounds stay near the 23 by 17 canvas, where many segments cross it or end inside;
        // even rounds start and end mostly far outside.
        auto pick = [&] { return i % 2 ? near(random) : far(random); };
        const int32_t x0 = pick(), y0 = pick(), x1 = pick(), y1 = pick();
        Canvas canvas(23, 17);
        LineDrawer drawer(canvas.Target());
        drawer.MoveTo(x0, y0);
        drawer.LineTo(x1, y1);
        ASSERT_EQ(canvas.Drawn(), Reference(x0, y0, x1, y1, 23, 17))
            << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
}

// Segments spanning the whole 32-bit range: only the visible pixels are
// visited (the drawer never steps outside), so these finish at once.
TEST(LineDrawer, SegmentsRunningFarOutsideDrawTheirVisiblePart) {
    {
        Canvas canvas(16, 8);
        LineDrawer drawer(canvas.Target());
        // The x distance is 4000000000, more than int32_t holds, so the drawer's differences need
        // a wider type.
        drawer.MoveTo(-2000000000, 5);
        drawer.LineTo(2000000000, 5);
        Pixels row;
        for (int32_t x = 0; x < 16; ++x)
            row.insert({x, 5});
        EXPECT_EQ(canvas.Drawn(), row);
    }
    {
        Canvas canvas(16, 8);
        LineDrawer drawer(canvas.Target());
        drawer.MoveTo(INT32_MIN, INT32_MIN);
        drawer.LineTo(INT32_MAX, INT32_MAX);
        Pixels diagonal;
        // The canvas is 8 rows high, so the diagonal leaves it after (7,7) although there are 16
        // columns.
        for (int32_t i = 0; i < 8; ++i)
            diagonal.insert({i, i});
        EXPECT_EQ(canvas.Drawn(), diagonal);
    }
    {
        // Slope one half through the origin: y is x / 2 rounded half up.
        Canvas canvas(16, 8);
        LineDrawer drawer(canvas.Target());
        drawer.MoveTo(-2000000000, -1000000000);
        drawer.LineTo(2000000000, 1000000000);
        Pixels expected;
        for (int32_t x = 0; x < 16; ++x)
            if ((x + 1) / 2 < 8) expected.insert({x, (x + 1) / 2});
        EXPECT_EQ(canvas.Drawn(), expected);
    }
    {
        // Same line, a shorter stretch checked against full stepping.
        Canvas canvas(31, 19);
        LineDrawer drawer(canvas.Target());
        drawer.MoveTo(-700001, 300017);
        drawer.LineTo(900003, -400009);
        // About 1.6 million steps, still few enough for the reference to walk them all.
        EXPECT_EQ(canvas.Drawn(), Reference(-700001, 300017, 900003, -400009, 31, 19));
    }
    {
        // Far outside and never crossing: nothing.
        Canvas canvas(8, 8);
        LineDrawer drawer(canvas.Target());
        // The x range spans the canvas while y stays between -5 and -1, above row 0, so clipping
        // by x alone would not reject the segment.
        drawer.MoveTo(-2000000000, -5);
        drawer.LineTo(2000000000, -1);
        EXPECT_TRUE(canvas.Drawn().empty());
    }
}

TEST(LineDrawer, WithoutPixelsNothingIsTouched) {
    // An empty target has no pixels to write to, yet the current position must still follow the
    // calls.
    LineDrawer drawer(LineTarget{});
    drawer.MoveTo(0, 0);
    drawer.LineTo(5, 5);
    EXPECT_EQ(drawer.CurrentX(), 5);
}

}  // namespace
}  // namespace tessella
