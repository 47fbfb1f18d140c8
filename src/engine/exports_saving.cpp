// Exports: saving whole layers.
#include "engine/guard.h"
#include "io/layer_file.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

TESSELLA_API void LayerSaveFast(LayerHandle* handle, const char* path) {
    if (!handle || !handle->layer || !path) return;
    GuardVoid([&] { WriteLayerFile(*handle->layer, path); });
}

}  // extern "C"
