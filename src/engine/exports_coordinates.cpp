// Exports: converting positions between a layer's system and WGS84.
#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "geo/transform.h"
#include "tessella.h"

using tessella::Engine;
using tessella::FailingCall;
using tessella::FailingCallVoid;

extern "C" {

// Sets up the one engine-wide transform state that both conversions below work on, so it comes
// before them, and a later call affects every conversion after it. Nothing is returned: a failure
// shows only as a reason in the note.
TESSELLA_API void EstablishTransformProjection(const char* wkt) {
    FailingCallVoid(Engine().failure, "cannot use the projection", nullptr,
                    [&] { tessella::EstablishTransformProjection(*Engine().transform, wkt); });
}

TESSELLA_API int32_t TransformCoords(double* x, double* y) {
    // 0 doubles as the failure value, so a conversion that returns 0 without noting why still gets
    // the fallback reason.
    return FailingCall<int32_t>(Engine().failure, "cannot convert the position", nullptr, 0, [&] {
        return tessella::TransformToWgs84(*Engine().transform, x, y);
    });
}

TESSELLA_API int32_t ReverseTransformCoords(double* x, double* y) {
    return FailingCall<int32_t>(Engine().failure, "cannot convert the position", nullptr, 0, [&] {
        return tessella::TransformFromWgs84(*Engine().transform, x, y);
    });
}

}  // extern "C"
