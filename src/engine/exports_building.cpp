// Exports: handles without layers, building layers from the host's rows, and
// completing them.
#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "layer/build.h"
#include "layer/handle.h"
#include "tessella.h"

using namespace tessella;

namespace {

// Both build exports come through here and differ only in the kind they pass, so checks and
// failure wording stay the same for full and bins-only builds.
void Build(LayerHandle* handle, const char* projection, const double* geoTransform, int32_t width,
           int32_t height, BuildKind kind) {
    // The void form judges success by the note alone, so the null branch has to note a reason;
    // returning quietly would count as success and clear the note.
    FailingCallVoid(Engine().failure, "cannot build the layer", nullptr, [&] {
        if (!handle)
            NoteFailure("no layer handle given");
        else
            StartBuild(*handle, projection, geoTransform, width, height, kind);
    });
}

}  // namespace

extern "C" {

// A null from NewCombinationHandle doubles as the failure value, so the fallback becomes the
// reason unless a deeper one was noted first.
TESSELLA_API LayerHandle* LayerCreateCombination(void) {
    return FailingCall<LayerHandle*>(Engine().failure, "out of memory for a layer handle", nullptr,
                                     nullptr, [] { return NewCombinationHandle(); });
}

TESSELLA_API void LayerStartBuild(LayerHandle* handle, const char* projection,
                                  const double* geoTransform, int32_t width, int32_t height) {
    Build(handle, projection, geoTransform, width, height, BuildKind::kFull);
}

TESSELLA_API void LayerRecreateBin(LayerHandle* handle, const char* projection,
                                   const double* geoTransform, int32_t width, int32_t height) {
    Build(handle, projection, geoTransform, width, height, BuildKind::kBinsOnly);
}

TESSELLA_API void LayerSetRow(LayerHandle* handle, int32_t row, const float* values) {
    // Without a handle or a layer the row is dropped before any call scope opens, so a reason left
    // by a failed start of the build stays readable.
    if (!handle || !handle->layer) return;
    GuardVoid([&] { SetValueRow(*handle->layer, row, values); });
}

TESSELLA_API void LayerSetBinRow(LayerHandle* handle, int32_t row, const uint8_t* bins) {
    if (!handle || !handle->layer) return;
    GuardVoid([&] { SetBinRow(*handle->layer, row, bins); });
}

// Any nonzero normalise means yes, so -1 acts like 1. The mask is the engine-wide one as it stands
// at this call, not one passed by the host.
TESSELLA_API void LayerCompleteAndNormalize(LayerHandle* handle, int32_t normalise) {
    FailingCallVoid(Engine().failure, "cannot complete the layer", nullptr, [&] {
        if (!handle)
            NoteFailure("no layer handle given");
        else
            CompleteLayer(*handle, normalise != 0, Engine().mask);
    });
}

}  // extern "C"
