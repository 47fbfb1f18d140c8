// Exports: the engine-wide mask.
#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "layer/mask.h"
#include "tessella.h"

using tessella::Engine;
using tessella::FailingCallVoid;
using tessella::NoteFailure;

extern "C" {

// The tessella:: prefix picks the engine's function over this export of the same name, as it does
// in the exports below.
TESSELLA_API void ClearMask(void) {
    tessella::ClearMask(Engine().mask);
}

TESSELLA_API void SetMask(const uint8_t* bytes, int32_t cols, int32_t rows, int32_t stride) {
    // The host gets no return value; a refusal or failure is left to the engine's failure note.
    FailingCallVoid(Engine().failure, "cannot set the mask", nullptr,
                    [&] { tessella::SetMask(Engine().mask, bytes, cols, rows, stride); });
}

TESSELLA_API void SetCurrentMask(LayerHandle* handle, int32_t value) {
    // A handle without a layer derives nothing, as an absent handle: no mask.
    FailingCallVoid(Engine().failure, "cannot set the mask", nullptr, [&] {
        tessella::SetCurrentMask(Engine().mask, handle ? handle->layer : nullptr, value);
    });
}

// Unlike SetCurrentMask, which accepts a null layer, this one needs a real layer: UnionMask takes
// it by reference, so the test has to come before the dereference. A missing layer is noted as a
// failure and the mask is not touched.
TESSELLA_API void UnionMask(LayerHandle* handle, int32_t value) {
    FailingCallVoid(Engine().failure, "cannot widen the mask", nullptr, [&] {
        if (!handle || !handle->layer)
            NoteFailure("no layer to widen the mask with");
        else
            tessella::UnionMask(Engine().mask, *handle->layer, value);
    });
}

TESSELLA_API void SetCurrentMaskMode(int32_t mode) {
    tessella::SetMaskMode(Engine().mask, mode);
}

TESSELLA_API int32_t GetCurrentMaskBounds(int32_t* left, int32_t* top, int32_t* width,
                                          int32_t* height) {
    return tessella::ReportMaskBounds(Engine().mask, left, top, width, height);
}

// Looks only at whether mask bytes are held, without asking about the mode or whether the mask is
// in use.
TESSELLA_API int32_t HasMask(void) {
    return Engine().mask.maskBytes ? 1 : 0;
}

// Asks MaskApplies, not just whether bytes are present as HasMask does.
TESSELLA_API int32_t HasDataMask(void) {
    return tessella::MaskApplies(Engine().mask) ? 1 : 0;
}

TESSELLA_API int32_t IsMasked(int32_t column, int32_t row) {
    return tessella::IsMaskedCell(Engine().mask, column, row);
}

}  // extern "C"
