// Which cells the hillshade leaves unshaded: those the engine calls missing
// (NaN where the rows hold the layer's no-data, the engine's marker), and no
// value that is merely near the marker.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "maps/relief.h"
#include "tessella.h"

namespace tessella::maps {
namespace {

TEST(ReliefMissing, OnlyTheCellsTheEngineCallsMissingAreLeftUnshaded) {
    struct Case {
        const char* name;
        float centre;
        bool shaded;
    } const cases[] = {
        {"NaN", NAN, false},
        {"the engine's marker", TESSELLA_MISSING_VALUE, false},
        {"the float32 above the marker", std::nextafter(TESSELLA_MISSING_VALUE, 0.0f), true},
        {"an ordinary value", 12.5f, true},
    };
    ReliefRequest request;
    request.on = true;
    for (const Case& c : cases) {
        std::vector<float> grid(9, 10.0f);
        grid[4] = c.centre;
        const std::vector<uint8_t> shade = Hillshade(grid, 3, 3, 1.0, 1.0, request);
        EXPECT_EQ(shade[4] != 0, c.shaded) << c.name;
    }
}

}  // namespace
}  // namespace tessella::maps
