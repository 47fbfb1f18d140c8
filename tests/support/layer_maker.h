// Layers made in memory for tests of the internal operations.
#pragma once

#include <memory>
#include <vector>

#include "layer/disk_layer.h"

namespace tessella::test {

struct LayerDeleter {
    void operator()(DiskLayer* layer) const { DestroyLayer(layer); }
};
using LayerPtr = std::unique_ptr<DiskLayer, LayerDeleter>;

// A layer with a value grid of the given row-major values (no bins).
LayerPtr MakeValueLayer(int32_t width, int32_t height, const std::vector<float>& values,
                        float noData);

}  // namespace tessella::test
