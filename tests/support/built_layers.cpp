/*
 * Moves whole grids between row-major vectors and layers one row at a time, passing the engine a
 * pointer to cell r * width of the vector. Reading and writing bins take the size from the layer
 * itself.
 */
#include "support/built_layers.h"

namespace tessella::test {

Handle BuildValueLayer(int32_t width, int32_t height, const std::vector<float>& values,
                       float noData) {
    // The Handle owns the layer from here on, so an exception in a later step still disposes of
    // it.
    Handle handle(LayerCreateCombination());
    LayerStartBuild(handle.get(), nullptr, nullptr, width, height);
    for (int32_t r = 0; r < height; ++r)
        LayerSetRow(handle.get(), r, values.data() + static_cast<std::size_t>(r) * width);
    LayerSetNoData(handle.get(), noData);
    return handle;
}

std::vector<uint8_t> ReadAllBins(LayerHandle* handle) {
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    std::vector<uint8_t> bins(static_cast<std::size_t>(width) * height);
    for (int32_t r = 0; r < height; ++r)
        LayerGetByteRow(handle, r, bins.data() + static_cast<std::size_t>(r) * width);
    return bins;
}

// bytes must hold width x height entries of the layer's own size.
void WriteAllBins(LayerHandle* handle, const std::vector<uint8_t>& bytes) {
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    for (int32_t r = 0; r < height; ++r)
        LayerSetBinRow(handle, r, bytes.data() + static_cast<std::size_t>(r) * width);
}

MaskReset::MaskReset() {
    ClearMask();
    SetCurrentMaskMode(0);
}

MaskReset::~MaskReset() {
    ClearMask();
    SetCurrentMaskMode(0);
}

}  // namespace tessella::test
