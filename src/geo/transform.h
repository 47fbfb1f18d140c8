// Conversion of single positions between a layer's coordinate system, named
// by its WKT text, and geographic WGS84 (x = longitude, y = latitude, degrees).
#pragma once

#include <ogr_spatialref.h>

#include <cstdint>
#include <memory>

namespace tessella {

// The one pair of transformations in force. Both reference objects are made
// by the first text named, so a state that is never used never reaches GDAL,
// and live as long as the state.
struct TransformState {
    TransformState() = default;
    ~TransformState();
    TransformState(const TransformState&) = delete;
    TransformState& operator=(const TransformState&) = delete;

    std::unique_ptr<OGRSpatialReference> sourceSrs;
    std::unique_ptr<OGRSpatialReference> wgs84Srs;
    uint8_t wgs84Ready = 0;
    char* cachedWkt = nullptr;  // C runtime copy of the text last named
    OGRCoordinateTransformation* forwardTransform = nullptr;  // source to WGS84
    OGRCoordinateTransformation* reverseTransform = nullptr;  // WGS84 to source
    int32_t pairsBuilt = 0;  // times a pair was (re)built; lets tests see the cache work
};

// Makes wkt the source system and rebuilds both transformations, unless it
// is byte for byte the text already in force. A text GDAL cannot read leaves
// no transformations (and an empty source system) rather than the old ones.
void EstablishTransformProjection(TransformState& state, const char* wkt);

// Convert one position in place; nonzero on success. Without a
// transformation, or when GDAL cannot convert the position, 0 with both
// values unchanged.
int32_t TransformToWgs84(TransformState& state, double* x, double* y);
int32_t TransformFromWgs84(TransformState& state, double* x, double* y);

}  // namespace tessella
