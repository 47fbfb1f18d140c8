// Exports: class codes, categories and colour tables.
#include "layer/disk_layer.h"
#include "tessella.h"

extern "C" {

TESSELLA_API int32_t LayerIsCategorical(LayerHandle* handle) {
    return handle && handle->layer ? handle->layer->isCategorical : 0;
}

TESSELLA_API int32_t LayerIsCategoricalLoose(LayerHandle* handle) {
    return LayerIsCategorical(handle);
}

}  // extern "C"
