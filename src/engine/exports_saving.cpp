// Exports: saving whole layers.
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "io/geotiff_export.h"
#include "io/layer_file.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

TESSELLA_API void LayerSaveFast(LayerHandle* handle, const char* path) {
    if (!handle || !handle->layer || !path) return;
    GuardVoid([&] { WriteLayerFile(*handle->layer, path); });
}

TESSELLA_API uint8_t SaveLayer(LayerHandle* handle, const char* path, uint8_t asFloat) {
    if (!handle || !handle->layer || !path) return 0;
    return Guard<uint8_t>(0, [&] {
        return WriteGeoTiffLayer(*handle->layer, path, asFloat != 0, Engine().gdal) ? 1 : 0;
    });
}

}  // extern "C"
