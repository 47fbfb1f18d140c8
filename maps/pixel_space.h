// Rotated and sheared rasters. The engine's display maps positions with an
// origin and two cell sizes, which cannot say a rotation; so for a raster
// whose geotransform rotates or shears, the picture is painted in the
// raster's own cell space and the overlays are moved into it through the
// inverse of GDAL's geotransform, where GDAL puts them.
#pragma once

#include <array>
#include <string>

namespace tessella::maps {

using GeoTransform = std::array<double, 6>;

inline bool RotatesOrShears(const GeoTransform& transform) {
    return transform[2] != 0 || transform[4] != 0;
}

// The inverse (map to cell position); false when the transform has none.
bool InverseOf(const GeoTransform& transform, GeoTransform& inverse);

// Rewrites every vertex of the vector copy at `path` (a file GDAL can update)
// through `inverse`: map positions become cell positions.
bool MoveIntoCells(const std::string& path, const GeoTransform& inverse, std::string& error);

}  // namespace tessella::maps
