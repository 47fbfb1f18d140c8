// Vector overlays: a vector dataset read once into two plain lists, paths
// (line strings and polygon outlines) and points (location, one numeric and
// one text attribute). The records are never released; the registry keeps
// every overlay reachable for the life of the process. No dataset stays open:
// opening checks that GDAL takes the file as vector data and closes it again,
// and the load opens it for the length of the read, so a host that opens
// many overlays (loaded or not) holds no descriptor for any of them.
#pragma once

#include <gdal.h>
#include <ogr_api.h>

#include <cstdint>

#include "tessella.h"

namespace tessella {

struct OverlayPath {
    OverlayPath* next = nullptr;
    int32_t count = 0;
    double* coords = nullptr;  // count pairs x, y; C-runtime block
};

struct OverlayPoint {
    OverlayPoint* next = nullptr;
    double x = 0.0;
    double y = 0.0;
    double value = 0.0;
    char* name = nullptr;  // C-runtime string, or null when no name field was asked for
};

struct Overlay {
    GDALDatasetH dataset = nullptr;  // open only while the features are read
    char* path = nullptr;            // C-runtime copy, absolute when it names a file here
    OverlayPath* paths = nullptr;
    OverlayPoint* points = nullptr;
    uint8_t loaded = 0;
    Overlay* nextOpened = nullptr;  // registry link, not part of the overlay's data
};

// The vector-driver registration flag (separate from the raster one) and the
// chain of every overlay opened, newest first.
struct OverlayRegistry {
    uint8_t ogrRegistered = 0;
    Overlay* opened = nullptr;
};

// A new, unread overlay for a path GDAL opens as a vector dataset (closed
// again at once); null otherwise, with nothing allocated.
Overlay* OpenOverlayFile(OverlayRegistry& registry, const char* path);

// Reads the features once per overlay, reopening the dataset for the read and
// closing it after; later calls do nothing. Field names that are null or
// empty mean no field. A dataset that no longer opens, or features that
// cannot be stored, leave the lists as far as they got, with a reason noted.
void LoadOverlay(Overlay& overlay, const char* valueField, const char* nameField) noexcept;

// Turns one geometry into paths appended after lastPath (null: none yet in
// this load); true when the geometry was taken as paths.
bool ExtractPaths(Overlay& overlay, OverlayPath*& lastPath, OGRGeometryH geometry);

// Bytes GetOverlayPointName writes, terminator included: 1 for no name.
int32_t PointNameLength(const OverlayPoint* point);
// Copies the name with its terminator; an empty text for no name.
void CopyPointName(const OverlayPoint* point, char* destination);

}  // namespace tessella
