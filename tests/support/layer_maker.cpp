/*
 * Allocates a layer's rows, sets its size and no-data value, then copies the cells one by one. A
 * failed allocation throws, and LayerPtr destroys the layer.
 */
#include "support/layer_maker.h"

#include <stdexcept>

namespace tessella::test {

LayerPtr MakeValueLayer(int32_t width, int32_t height, const std::vector<float>& values,
                        float noData) {
    LayerPtr layer(CreateDiskLayer());
    if (!layer || !AllocateRows(*layer, width, height, true))
        throw std::runtime_error("cannot make layer");
    layer->width = width;
    layer->height = height;
    layer->noData = noData;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * width + c;
            // Cells beyond the end of values become 0, so an empty vector gives an all-zero grid.
            layer->rows[r][c] = i < values.size() ? values[i] : 0.0f;
        }
    return layer;
}

}  // namespace tessella::test
