// Exports: saving whole layers.
#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "io/geotiff_export.h"
#include "io/layer_file.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

TESSELLA_API void LayerSaveFast(LayerHandle* handle, const char* path) {
    // The outcome reaches the host through the failure note alone, which is why a false from
    // WriteLayerFile is turned into a note naming the path.
    FailingCallVoid(Engine().failure, "cannot save", path, [&] {
        if (!handle || !handle->layer || !path)
            NoteFailure("nothing to save: no layer or no path");
        else if (!WriteLayerFile(*handle->layer, path))
            NoteFailure("cannot save " + Quoted(path));
    });
}

TESSELLA_API uint8_t SaveLayer(LayerHandle* handle, const char* path, uint8_t asFloat) {
    return FailingCall<uint8_t>(Engine().failure, "cannot save", path, 0, [&]() -> uint8_t {
        if (!handle || !handle->layer || !path) {
            NoteFailure("nothing to save: no layer or no path");
            return 0;
        }
        // A false becomes 0 without a note being added here, unlike in LayerSaveFast. For asFloat,
        // 2 counts as true just as 1 does.
        return WriteGeoTiffLayer(*handle->layer, path, asFloat != 0, Engine().gdal) ? 1 : 0;
    });
}

}  // extern "C"
