// Exports: converting positions between a layer's system and WGS84.
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "geo/transform.h"
#include "tessella.h"

using tessella::Engine;
using tessella::Guard;
using tessella::GuardVoid;

extern "C" {

TESSELLA_API void EstablishTransformProjection(const char* wkt) {
    GuardVoid([&] { tessella::EstablishTransformProjection(Engine().transform, wkt); });
}

TESSELLA_API int32_t TransformCoords(double* x, double* y) {
    return Guard<int32_t>(0, [&] { return tessella::TransformToWgs84(Engine().transform, x, y); });
}

TESSELLA_API int32_t ReverseTransformCoords(double* x, double* y) {
    return Guard<int32_t>(0,
                          [&] { return tessella::TransformFromWgs84(Engine().transform, x, y); });
}

}  // extern "C"
