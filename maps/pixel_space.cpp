/*
 * Rewrites the vertices of a vector file from map positions to cell positions. The caller first
 * inverts the raster's geotransform, then passes the inverse with the path of a copy, whose first
 * layer is changed in place feature by feature. A failure part way can leave some features moved,
 * so the copy should be used only after success.
 */
#include "maps/pixel_space.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include "maps/gdal_scope.h"

namespace tessella::maps {

namespace {

// Polygons and collections hold their vertices in their parts, so the call descends until it
// reaches a geometry without parts. Features without a geometry are passed over.
void MoveGeometry(OGRGeometryH geometry, const GeoTransform& inverse) {
    if (!geometry) return;
    const int parts = OGR_G_GetGeometryCount(geometry);
    if (parts > 0) {
        for (int i = 0; i < parts; ++i)
            MoveGeometry(OGR_G_GetGeometryRef(geometry, i), inverse);
        return;
    }
    for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i) {
        double x = 0, y = 0, z = 0;
        OGR_G_GetPoint(geometry, i, &x, &y, &z);
        // With origin 100 and cell width 10, the inverse has -10 and 0.1, so x = 150 becomes cell
        // position 5.
        OGR_G_SetPoint_2D(geometry, i, inverse[0] + inverse[1] * x + inverse[2] * y,
                          inverse[3] + inverse[4] * x + inverse[5] * y);
    }
}

}  // namespace

bool InverseOf(const GeoTransform& transform, GeoTransform& inverse) {
    GeoTransform copy = transform;
    return GDALInvGeoTransform(copy.data(), inverse.data()) != 0;
}

bool MoveIntoCells(const std::string& path, const GeoTransform& inverse, std::string& error) {
    QuietGdal quiet;
    DatasetPtr dataset(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    OGRLayerH layer = dataset ? GDALDatasetGetLayer(dataset.get(), 0) : nullptr;
    if (!layer) {
        error = "cannot move the overlay into the raster's cells" + QuietGdal::Last();
        return false;
    }
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        MoveGeometry(OGR_F_GetGeometryRef(feature), inverse);
        const bool stored = OGR_L_SetFeature(layer, feature) == OGRERR_NONE;
        // The feature belongs to this loop and is destroyed before the result is tested, so the
        // error return does not leak it.
        OGR_F_Destroy(feature);
        if (!stored) {
            error = "cannot move the overlay into the raster's cells" + QuietGdal::Last();
            return false;
        }
    }
    // The copy is written back as it closes.
    CPLErrorReset();
    // Closing explicitly, rather than in the destructor, lets a failed write be reported.
    GDALClose(dataset.release());
    if (CPLGetLastErrorType() >= CE_Failure) {
        error = "cannot move the overlay into the raster's cells" + QuietGdal::Last();
        return false;
    }
    return true;
}

}  // namespace tessella::maps
