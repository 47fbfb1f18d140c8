// What a raster file says of the band a command reads beyond the engine's
// model of one float32 band: colour interpretation, palette, category names,
// scale and offset, the kind of mask, the band's description, GCPs,
// default-domain metadata, and the values float32 cannot hold. Read from
// GDAL's header (and, for the float32 changes, its reading of the band).
#pragma once

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/float32_changes.h"

namespace tessella::cli {

struct GroundControlPoint {
    std::string id;
    double pixel = 0, line = 0, x = 0, y = 0, z = 0;
};

struct FileDescription {
    bool readByGdal = false;
    std::string colourInterpretation;           // GDAL's name ("Gray", "Palette", "Alpha")
    std::vector<std::array<short, 4>> palette;  // entries, red green blue alpha
    std::vector<std::string> categoryNames;     // by code; empty names included
    double scale = 1.0;
    double offset = 0.0;
    std::string unit;
    std::vector<std::string> maskFlags;  // GDAL's words: ALL_VALID, PER_DATASET, ALPHA, NODATA
    std::string description;             // the band's
    std::vector<GroundControlPoint> gcps;
    std::string gcpProjection;
    std::vector<std::pair<std::string, std::string>> datasetMetadata;  // default domain
    std::vector<std::pair<std::string, std::string>> bandMetadata;
    Float32Changes float32;

    bool Scaled() const { return scale != 1.0 || offset != 0.0; }
    double Physical(double raw) const { return raw * scale + offset; }
};

// band is 1-based; a path GDAL does not read gives readByGdal false.
FileDescription DescribeFile(const std::string& path, int band, bool measureFloat32 = true);

// The lines `info` prints after the no-data value.
void PrintFileDescription(std::FILE* out, const FileDescription& description);
// The same as keys of info's JSON object.
void AddFileDescriptionJson(nlohmann::json& out, const FileDescription& description);

// A number as `gdalinfo -json` writes it: NaN and the infinities as the
// texts "NaN", "Infinity" and "-Infinity".
nlohmann::json JsonNumber(double value);

}  // namespace tessella::cli
