// Layers made in memory through the public build calls, and readers of what
// a test needs to see of them.
#pragma once

#include <cstdint>
#include <vector>

#include "support/fixtures.h"
#include "tessella.h"

namespace tessella::test {

// A full build of width x height holding values (row-major) with the given
// no-data value.
Handle BuildValueLayer(int32_t width, int32_t height, const std::vector<float>& values,
                       float noData = -128.0f);

// The first width bytes of every bin row, row-major.
std::vector<uint8_t> ReadAllBins(LayerHandle* handle);

// Sets every bin row of the layer from bytes (row-major, width per row).
void WriteAllBins(LayerHandle* handle, const std::vector<uint8_t>& bytes);

// Starts and ends each test with no mask and the mode off, so that a test
// run in the same process as another sees the engine as loaded.
struct MaskReset {
    MaskReset();
    ~MaskReset();
};

}  // namespace tessella::test
