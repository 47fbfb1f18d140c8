// Reading overlays through OGR: the layer named "arc" or else the first layer,
// every feature in GDAL's order, each copied into plain records and released.
#include "overlay/overlay_reader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "platform/allocation_fault.h"
#include "platform/failure_note.h"

namespace tessella {

namespace {

// Closes the dataset on every way out of a load.
class DatasetCloser {
  public:
    explicit DatasetCloser(GDALDatasetH& dataset) : dataset_(dataset) {}
    ~DatasetCloser() {
        if (dataset_) GDALClose(dataset_);
        dataset_ = nullptr;
    }
    DatasetCloser(const DatasetCloser&) = delete;
    DatasetCloser& operator=(const DatasetCloser&) = delete;

  private:
    GDALDatasetH& dataset_;
};

// Called inside the feature loop, where nothing may throw past a feature.
struct FeatureDestroyer {
    void operator()(OGRFeatureH feature) const { OGR_F_Destroy(feature); }
};
using Feature = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDestroyer>;

void NoteOutOfMemory(const Overlay& overlay) noexcept {
    try {
        NoteFailure("out of memory while reading the overlay " + Quoted(overlay.path));
    } catch (...) {
        NoteFailure("out of memory");
    }
}

// The path the load will reopen: a file's absolute form, so a host that
// changes its working folder in between still reads the same file; anything
// else (a GDAL virtual path, a connection text) as given.
char* KeptPath(const char* path) {
    if (AllocationShouldFail()) return nullptr;
    std::error_code error;
    const std::filesystem::path given(path);
    if (!given.is_absolute() && std::filesystem::exists(given, error)) {
        const std::filesystem::path absolute = std::filesystem::absolute(given, error);
        if (!error) return strdup(absolute.c_str());
    }
    return strdup(path);
}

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
        coords = AllocationShouldFail()
                     ? nullptr
                     : static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * 16));
        if (!coords) {  // a path that cannot be stored is left out whole
            NoteOutOfMemory(overlay);
            return;
        }
    }
    auto* path = new (std::nothrow) OverlayPath();
    if (!path) {
        std::free(coords);
        NoteOutOfMemory(overlay);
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
    // Owned here until linked: GDAL's field calls may throw.
    std::unique_ptr<OverlayPoint> point(new (std::nothrow) OverlayPoint());
    if (!point) {
        NoteOutOfMemory(overlay);
        return;
    }
    point->x = OGR_G_GetX(geometry, 0);
    point->y = OGR_G_GetY(geometry, 0);
    if (valueField && *valueField) {
        const int index = FieldIndex(feature, valueField);
        point->value = index >= 0 ? OGR_F_GetFieldAsDouble(feature, index) : 0.0;
    }
    if (nameField && *nameField) {
        const int index = FieldIndex(feature, nameField);
        const char* name = index >= 0 ? OGR_F_GetFieldAsString(feature, index) : "";
        point->name = AllocationShouldFail() ? nullptr : strdup(name ? name : "");
        if (!point->name) {
            NoteOutOfMemory(overlay);
            return;
        }
    }
    if (lastPoint)
        lastPoint->next = point.get();
    else
        overlay.points = point.get();
    lastPoint = point.release();
}

}  // namespace

Overlay* OpenOverlayFile(OverlayRegistry& registry, const char* path) {
    if (!path) return nullptr;
    if (!registry.ogrRegistered) {
        OGRRegisterAll();  // may throw part way: the flag waits for the end
        registry.ogrRegistered = 1;
    }
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset) {
        NoteFailure("cannot open " + Quoted(path) + " as vector data");
        return nullptr;
    }
    GDALClose(dataset);
    std::unique_ptr<Overlay> overlay(new (std::nothrow) Overlay());
    char* kept = overlay ? KeptPath(path) : nullptr;
    if (!kept) {
        NoteFailure("out of memory for the overlay " + Quoted(path));
        return nullptr;
    }
    overlay->path = kept;
    overlay->nextOpened = registry.opened;
    registry.opened = overlay.get();
    return overlay.release();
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

void LoadOverlay(Overlay& overlay, const char* valueField, const char* nameField) noexcept {
    if (overlay.loaded) return;
    overlay.loaded = 1;  // set first: a failing or empty read is not repeated
    if (!overlay.path) return;
    // GDAL's C functions can let a std::bad_alloc of their C++ insides out;
    // the lists stay as far as they got, every record in them complete.
    try {
        overlay.dataset = GDALOpenEx(overlay.path, GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        DatasetCloser closer(overlay.dataset);
        if (!overlay.dataset) {
            NoteFailure("cannot reopen the overlay " + Quoted(overlay.path) + " to read it");
            return;
        }
        OGRLayerH layer = GDALDatasetGetLayerByName(overlay.dataset, "arc");
        if (!layer) layer = GDALDatasetGetLayer(overlay.dataset, 0);
        if (!layer) return;
        OGR_L_ResetReading(layer);
        CPLErrorReset();
        OverlayPath* lastPath = nullptr;
        OverlayPoint* lastPoint = nullptr;
        for (Feature feature(OGR_L_GetNextFeature(layer)); feature;
             feature.reset(OGR_L_GetNextFeature(layer))) {
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
            if (geometry && !ExtractPaths(overlay, lastPath, geometry) &&
                OGR_GT_Flatten(OGR_G_GetGeometryType(geometry)) == wkbPoint)
                AppendPoint(lastPoint, overlay, feature.get(), geometry, valueField, nameField);
        }
        // A feature GDAL could not deliver ends its loop like the last one.
        if (CPLGetLastErrorType() >= CE_Failure)
            NoteFailure("the overlay " + Quoted(overlay.path) + " cannot be read to its end");
    } catch (const std::bad_alloc&) {
        NoteOutOfMemory(overlay);
    } catch (...) {
        NoteFailure("the overlay cannot be read");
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
