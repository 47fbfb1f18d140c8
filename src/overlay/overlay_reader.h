// Vector overlays: a vector dataset opened once and read once into two plain
// lists, paths (line strings and polygon outlines) and points (location, one
// numeric and one text attribute). The records are never released; the
// registry keeps every overlay reachable for the life of the process.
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
    GDALDatasetH dataset = nullptr;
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

// A new, unread overlay for a path GDAL opens as a vector dataset; null
// otherwise, with nothing allocated.
Overlay* OpenOverlayFile(OverlayRegistry& registry, const char* path);

// Reads the features once per overlay; later calls do nothing. Field names
// that are null or empty mean no field.
void LoadOverlay(Overlay& overlay, const char* valueField, const char* nameField);

// Turns one geometry into paths appended after lastPath (null: none yet in
// this load); true when the geometry was taken as paths.
bool ExtractPaths(Overlay& overlay, OverlayPath*& lastPath, OGRGeometryH geometry);

// Bytes GetOverlayPointName writes, terminator included: 1 for no name.
int32_t PointNameLength(const OverlayPoint* point);
// Copies the name with its terminator; an empty text for no name.
void CopyPointName(const OverlayPoint* point, char* destination);

}  // namespace tessella
