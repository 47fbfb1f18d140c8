// Vector fixtures written through OGR: layers of features given as WKT, with
// real and text attribute fields.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella::test {

struct VectorFeature {
    std::string wkt;                       // empty: a feature without geometry
    std::vector<std::string> fieldValues;  // one per field, as text; empty: unset
};

struct VectorLayer {
    std::string name;
    std::vector<std::string> realFields;  // double-valued fields, in order
    std::vector<std::string> textFields;  // string fields, after the real ones
    std::vector<VectorFeature> features;
};

// Writes the layers with the named driver ("GPKG", "GeoJSON", "ESRI Shapefile")
// and returns the path; throws on failure. Shapefiles hold one layer.
std::string WriteVector(const std::string& path, const std::string& driver,
                        const std::vector<VectorLayer>& layers);

// One GeoJSON layer of the given geometries, no fields.
std::string WriteGeometries(const std::string& path, const std::vector<std::string>& wkts);

// The geometries as a new GeoJSON file in folder, opened as an overlay; a
// file that does not open fails the calling test.
Overlay* OpenGeometries(const TempDir& folder, const std::vector<std::string>& wkts);

}  // namespace tessella::test
