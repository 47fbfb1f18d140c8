// All geodetic work is GDAL's. Both references keep the traditional GIS axis
// order, so x stays the longitude whatever order the authority prefers.
#include "geo/transform.h"

#include <cstdlib>
#include <cstring>

#include "platform/failure_note.h"

namespace tessella {

namespace {

// Each pointer is cleared before its object goes: should GDAL throw from
// inside a destruction, no later call destroys the same object again.
void DropTransforms(TransformState& state) {
    for (OGRCoordinateTransformation** slot : {&state.forwardTransform, &state.reverseTransform}) {
        OGRCoordinateTransformation* transform = *slot;
        *slot = nullptr;
        if (transform) OGRCoordinateTransformation::DestroyCT(transform);
    }
}

int32_t Convert(OGRCoordinateTransformation* transform, double* x, double* y) {
    if (!transform) {
        NoteFailure("no transformation: no usable projection has been established");
        return 0;
    }
    if (!x || !y) {
        NoteFailure("no position given");
        return 0;
    }
    // GDAL may write anything into a position it fails on; the caller's pair
    // only changes on success.
    double tx = *x, ty = *y;
    if (!transform->Transform(1, &tx, &ty, nullptr)) {
        NoteFailure("the position cannot be converted");
        return 0;
    }
    *x = tx;
    *y = ty;
    return 1;
}

}  // namespace

TransformState::~TransformState() {
    DropTransforms(*this);
    std::free(cachedWkt);
    cachedWkt = nullptr;
}

namespace {

void MakeReferences(TransformState& state) {
    if (!state.sourceSrs) state.sourceSrs = std::make_unique<OGRSpatialReference>();
    if (!state.wgs84Srs) state.wgs84Srs = std::make_unique<OGRSpatialReference>();
}

// Reads the text into the source system and builds both transformations.
void BuildTransforms(TransformState& state, const char* wkt) {
    MakeReferences(state);
    OGRSpatialReference& source = *state.sourceSrs;
    OGRSpatialReference& wgs84 = *state.wgs84Srs;
    const bool imported = source.importFromWkt(wkt) == OGRERR_NONE;
    if (!imported) source.Clear();
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (!state.wgs84Ready) {
        wgs84.SetWellKnownGeogCS("WGS84");
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        state.wgs84Ready = 1;
    }
    DropTransforms(state);
    ++state.pairsBuilt;
    // An unreadable text leaves the source empty; building from it would only
    // fail, and building from a half-kept old definition would be wrong.
    if (!imported) {
        NoteFailure("the projection text cannot be read");
        return;
    }
    state.forwardTransform = OGRCreateCoordinateTransformation(&source, &wgs84);
    state.reverseTransform = OGRCreateCoordinateTransformation(&wgs84, &source);
    if (!state.forwardTransform || !state.reverseTransform)
        NoteFailure("no transformation between the projection and WGS84");
}

}  // namespace

void EstablishTransformProjection(TransformState& state, const char* wkt) {
    if (!wkt) {
        NoteFailure("no projection text given");
        return;
    }
    if (state.cachedWkt && std::strcmp(state.cachedWkt, wkt) == 0) {
        if (!state.forwardTransform || !state.reverseTransform)
            NoteFailure("the projection text gives no usable transformation");
        return;
    }
    char* copy = strdup(wkt);
    if (!copy) {
        NoteFailure("out of memory for the projection text");
        return;
    }
    std::free(state.cachedWkt);
    state.cachedWkt = copy;
    try {
        BuildTransforms(state, wkt);
    } catch (...) {
        // Whatever GDAL threw part way, the text is not taken as in force:
        // the next call with it builds again.
        DropTransforms(state);
        std::free(state.cachedWkt);
        state.cachedWkt = nullptr;
        throw;
    }
}

int32_t TransformToWgs84(TransformState& state, double* x, double* y) {
    return Convert(state.forwardTransform, x, y);
}

int32_t TransformFromWgs84(TransformState& state, double* x, double* y) {
    return Convert(state.reverseTransform, x, y);
}

}  // namespace tessella
