// Exports: class codes, categories and colour tables.
#include "engine/guard.h"
#include "layer/classes.h"
#include "layer/disk_layer.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

TESSELLA_API int32_t LayerIsCategorical(LayerHandle* handle) {
    return handle && handle->layer ? handle->layer->isCategorical : 0;
}

TESSELLA_API int32_t LayerIsCategoricalLoose(LayerHandle* handle) {
    return LayerIsCategorical(handle);
}

TESSELLA_API void LayerMarkClassifiedData(LayerHandle* handle) {
    if (!handle || !handle->layer) return;
    GuardVoid([&] { MarkClassifiedData(*handle->layer); });
}

TESSELLA_API void LayerGetCategories(LayerHandle* handle, uint16_t* flags) {
    // Without a layer the list is empty: 1000 zeros, like a layer of no codes.
    GuardVoid([&] { GetCategories(handle ? handle->layer : nullptr, flags); });
}

TESSELLA_API void LayerSetColors(LayerHandle* handle, int32_t count, const int32_t* colours) {
    if (!handle) return;
    GuardVoid([&] { SetColors(*handle, count, colours); });
}

}  // extern "C"
