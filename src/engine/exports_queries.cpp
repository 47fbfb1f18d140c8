// Exports: values and classes at points, and filling rectangles of classes.
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "layer/queries.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

// The position is given as fractions here and as a column and row in the XY variant. The handle is
// tested before the guard because the body dereferences the layer, and a null dereference is not
// an exception that Guard could catch.
TESSELLA_API float LayerGetPointData(LayerHandle* handle, float xFraction, float yFraction) {
    if (!handle || !handle->layer) return 0.0f;
    return Guard<float>(0.0f, [&] { return PointData(*handle->layer, xFraction, yFraction); });
}

TESSELLA_API float LayerGetPointDataXY(LayerHandle* handle, int32_t column, int32_t row) {
    if (!handle || !handle->layer) return 0.0f;
    // The 0 given for an exception equals the one for a missing layer, and a cell may hold 0 as
    // well, so the host cannot tell these apart.
    return Guard<float>(0.0f, [&] { return PointDataXY(*handle->layer, column, row); });
}

TESSELLA_API int32_t LayerGetPointClass(LayerHandle* handle, float xFraction, float yFraction) {
    if (!handle || !handle->layer) return 0;
    return Guard<int32_t>(0, [&] { return PointClass(*handle->layer, xFraction, yFraction); });
}

TESSELLA_API int32_t LayerGetPointClassXY(LayerHandle* handle, int32_t column, int32_t row) {
    if (!handle || !handle->layer) return 0;
    return Guard<int32_t>(0, [&] { return PointClassXY(*handle->layer, column, row); });
}

// The class as seen through the engine-wide mask, which LayerGetPointClassXY leaves out. The
// answer depends on the mask in force at the time of the call.
TESSELLA_API int32_t LayerGetPointClassD(LayerHandle* handle, int32_t column, int32_t row) {
    if (!handle || !handle->layer) return 0;
    return Guard<int32_t>(
        0, [&] { return PointClassThroughMask(*handle->layer, Engine().mask, column, row); });
}

TESSELLA_API void LayerFillRectClass(LayerHandle* handle, int32_t column, int32_t row,
                                     int32_t columns, int32_t rows, int32_t classCode,
                                     int32_t mode) {
    if (!handle || !handle->layer) return;
    // The rectangle and mode go on unchecked to FillRectClass. With no return value, an exception
    // ends here without the host being told.
    GuardVoid([&] { FillRectClass(*handle->layer, column, row, columns, rows, classCode, mode); });
}

}  // extern "C"
