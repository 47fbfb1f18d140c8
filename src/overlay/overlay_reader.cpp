// Reading overlays through OGR: the layer named "arc" or else the first layer,
// every feature in GDAL's order, each copied into plain records and released.
#include "overlay/overlay_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tessella {

namespace {

// Field index by name; -1 for no field asked for or no such field. Asking GDAL
// for field -1 gives the same empty answer, but reports an error on the way.
int FieldIndex(OGRFeatureH feature, const char* name) {
    if (!name || !*name) return -1;
    return OGR_F_GetFieldIndex(feature, name);
}

void AppendPath(Overlay& overlay, OverlayPath*& lastPath, OGRGeometryH line) {
    const int n = OGR_G_GetPointCount(line);
    const int32_t count = n > 0 ? n : 0;
    double* coords = nullptr;
    if (count > 0) {
        coords = static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * 16));
        if (!coords) return;  // a path that cannot be stored is left out whole
    }
    auto* path = new (std::nothrow) OverlayPath();
    if (!path) {
        std::free(coords);
        return;
    }
    path->count = count;
    path->coords = coords;
    if (count > 0) OGR_G_GetPoints(line, coords, 16, coords + 1, 16, nullptr, 0);
    if (lastPath)
        lastPath->next = path;
    else
        overlay.paths = path;
    lastPath = path;
}

void AppendPoint(OverlayPoint*& lastPoint, Overlay& overlay, OGRFeatureH feature,
                 OGRGeometryH geometry, const char* valueField, const char* nameField) {
    auto* point = new (std::nothrow) OverlayPoint();
    if (!point) return;
    point->x = OGR_G_GetX(geometry, 0);
    point->y = OGR_G_GetY(geometry, 0);
    if (valueField && *valueField) {
        const int index = FieldIndex(feature, valueField);
        point->value = index >= 0 ? OGR_F_GetFieldAsDouble(feature, index) : 0.0;
    }
    if (nameField && *nameField) {
        const int index = FieldIndex(feature, nameField);
        point->name = strdup(index >= 0 ? OGR_F_GetFieldAsString(feature, index) : "");
        if (!point->name) {
            delete point;
            return;
        }
    }
    if (lastPoint)
        lastPoint->next = point;
    else
        overlay.points = point;
    lastPoint = point;
}

}  // namespace

Overlay* OpenOverlayFile(OverlayRegistry& registry, const char* path) {
    if (!path) return nullptr;
    if (!registry.ogrRegistered) {
        registry.ogrRegistered = 1;
        OGRRegisterAll();
    }
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset) return nullptr;
    auto* overlay = new (std::nothrow) Overlay();
    if (!overlay) {
        GDALClose(dataset);
        return nullptr;
    }
    overlay->dataset = dataset;
    overlay->nextOpened = registry.opened;
    registry.opened = overlay;
    return overlay;
}

bool ExtractPaths(Overlay& overlay, OverlayPath*& lastPath, OGRGeometryH geometry) {
    switch (OGR_GT_Flatten(OGR_G_GetGeometryType(geometry))) {
        case wkbPolygon:
            // The exterior ring only; holes are not outlined.
            if (OGR_G_GetGeometryCount(geometry) > 0)
                AppendPath(overlay, lastPath, OGR_G_GetGeometryRef(geometry, 0));
            return true;
        case wkbMultiPolygon: {
            const int members = OGR_G_GetGeometryCount(geometry);
            for (int i = 0; i < members; ++i)
                ExtractPaths(overlay, lastPath, OGR_G_GetGeometryRef(geometry, i));
            return true;
        }
        case wkbLineString:
            AppendPath(overlay, lastPath, geometry);
            return true;
        default:
            return false;
    }
}

void LoadOverlay(Overlay& overlay, const char* valueField, const char* nameField) {
    if (overlay.loaded) return;
    overlay.loaded = 1;  // set first: a failing or empty read is not repeated
    if (!overlay.dataset) return;
    OGRLayerH layer = GDALDatasetGetLayerByName(overlay.dataset, "arc");
    if (!layer) layer = GDALDatasetGetLayer(overlay.dataset, 0);
    if (!layer) return;
    OGR_L_ResetReading(layer);
    OverlayPath* lastPath = nullptr;
    OverlayPoint* lastPoint = nullptr;
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        if (geometry && !ExtractPaths(overlay, lastPath, geometry) &&
            OGR_GT_Flatten(OGR_G_GetGeometryType(geometry)) == wkbPoint)
            AppendPoint(lastPoint, overlay, feature, geometry, valueField, nameField);
        OGR_F_Destroy(feature);
    }
}

int32_t PointNameLength(const OverlayPoint* point) {
    if (!point || !point->name) return 1;
    const std::size_t length = std::strlen(point->name) + 1;
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

void CopyPointName(const OverlayPoint* point, char* destination) {
    if (!destination) return;
    const char* name = point && point->name ? point->name : "";
    std::memcpy(destination, name, std::strlen(name) + 1);
}

}  // namespace tessella
