// The overlays of a picture: vector layers copied (and reprojected) into
// the engine's overlay reader before the rows are painted, then drawn over
// the finished rows by a second completion of the same bitmap, with point
// markers and labels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "maps/map_request.h"
#include "maps/pixel_space.h"
#include "maps/point_markers.h"
#include "maps/vector_copy.h"
#include "tessella.h"

namespace tessella::maps {

struct ParsedOverlay {
    VectorCopy copy;
    std::vector<Overlay*> overlays;
    Rgba colour;
};

// The display list is engine-wide: empty it on every way out.
struct OverlayListScope {
    OverlayListScope() { ClearOverlays(); }
    ~OverlayListScope() { ClearOverlays(); }
};

// The default line colour of the i-th overlay without one of its own.
Rgba OverlayColourAt(std::size_t index);

// False when --labels or --label-priority names a field that an overlay
// layer with points or polygons lacks, with a message naming the field and
// the fields the layer has: a request that cannot be drawn as asked.
bool CheckLabelFields(const MapRequest& request, std::string& error);

// False with a message naming the --overlay at fault. `toCells`: for a
// raster that rotates or shears, the inverse of its geotransform, which moves
// the overlays into its cells; null otherwise.
bool PrepareOverlays(const MapRequest& request, const std::string& wkt, const GeoTransform* toCells,
                     std::vector<ParsedOverlay>& parsed, MapReport& report, std::string& error);

// Lines and outlines by the engine (the bitmap completed again), then the
// point markers, their labels and the polygons' labels.
void DrawOverlays(const MapRequest& request, const std::vector<ParsedOverlay>& overlays,
                  const MapFrame& frame, const PixelArea& area, MapReport& report);

}  // namespace tessella::maps
