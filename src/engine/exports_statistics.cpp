// Exports: the distribution of a layer's values and their rescaling.
#include "engine/guard.h"
#include "layer/statistics.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

TESSELLA_API void GetLayerDistribution(LayerHandle* handle, float* distribution) {
    if (!distribution) return;
    static const DiskLayer kEmpty;  // all-zero histogram: 128 zeros
    ComputeDistribution(handle && handle->layer ? *handle->layer : kEmpty, distribution);
}

TESSELLA_API void LayerFloatNormalize(LayerHandle* handle) {
    if (!handle || !handle->layer) return;
    GuardVoid([&] { NormalizeValues(*handle->layer); });
}

}  // extern "C"
