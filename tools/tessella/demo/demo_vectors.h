// The vector overlay of `tessella demo`, written through OGR over the sample.
#pragma once

#include <string>

namespace tessella::cli {

// A shapefile of contour-like rings around the sample's two hills.
bool WriteSampleContours(const std::string& path);
// A GeoPackage layer of a polygon with a hole round the lake, a multipolygon
// of two fields, and peaks as points with a height and a name.
bool WriteSampleFeatures(const std::string& path);

}  // namespace tessella::cli
