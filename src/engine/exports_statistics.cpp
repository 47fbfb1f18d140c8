// Exports: the distribution of a layer's values, their moments and their
// rescaling.
#include "engine/guard.h"
#include "layer/statistics.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

// A missing layer is answered from an empty one, so the caller's array is still written.
TESSELLA_API void GetLayerDistribution(LayerHandle* handle, float* distribution) {
    if (!distribution) return;
    // Built once, on the first call, and const, so later calls can share it.
    static const DiskLayer kEmpty;  // all-zero histogram: 128 zeros
    ComputeDistribution(handle && handle->layer ? *handle->layer : kEmpty, distribution);
}

TESSELLA_API void LayerFloatNormalize(LayerHandle* handle) {
    if (!handle || !handle->layer) return;
    GuardVoid([&] { NormalizeValues(*handle->layer); });
}

// Hands out figures already stored in the layer and computes nothing. A layer with no counted
// cells gives 0 cells and returns 1; a missing layer also gives 0 cells but returns 0.
TESSELLA_API int32_t GetLayerValueMoments(LayerHandle* handle, int64_t* cells, double* mean,
                                          double* squaredDeviations) {
    const DiskLayer* layer = handle ? handle->layer : nullptr;
    if (cells) *cells = layer ? layer->countedCells : 0;
    if (mean) *mean = layer ? layer->countedMean : 0.0;
    if (squaredDeviations) *squaredDeviations = layer ? layer->countedSquares : 0.0;
    return layer ? 1 : 0;
}

}  // extern "C"
