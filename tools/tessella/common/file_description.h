// What a raster file says of the band a command reads beyond the engine's
// model of one float32 band: colour interpretation, palette, category and
// class names (the attribute table's), scale and offset, the kind of mask,
// the band's description, GCPs, default-domain metadata, and the values
// float32 cannot hold; and the same, briefly, of every other band. Read from
// GDAL's header (and, for the float32 changes, its reading of the band).
#pragma once

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/float32_changes.h"
#include "maps/class_names.h"

namespace tessella::cli {

struct GroundControlPoint {
    std::string id;
    double pixel = 0, line = 0, x = 0, y = 0, z = 0;
};

// What the file says of one band.
struct BandFields {
    int number = 0;        // 1-based
    std::string dataType;  // GDAL's name ("Float64")
    bool noDataDeclared = false;
    double noData = 0.0;
    std::string colourInterpretation;           // GDAL's name ("Gray", "Palette", "Alpha")
    std::vector<std::array<short, 4>> palette;  // entries, red green blue alpha
    std::vector<std::string> categoryNames;     // by code; empty names included
    // The named codes: the category names, else the attribute table's.
    std::vector<maps::ClassName> classNames;
    int attributeRows = 0;                      // rows of the raster attribute table
    std::vector<std::string> attributeColumns;  // its column names
    double scale = 1.0;
    double offset = 0.0;
    std::string unit;
    std::vector<std::string> maskFlags;  // GDAL's words: ALL_VALID, PER_DATASET, ALPHA, NODATA
    std::string description;             // the band's
    std::vector<std::pair<std::string, std::string>> bandMetadata;

    bool Scaled() const { return scale != 1.0 || offset != 0.0; }
    double Physical(double raw) const { return raw * scale + offset; }
    // Whether the values are class codes: the file colours or names them.
    bool ValuesAreCodes() const { return !palette.empty() || !classNames.empty(); }
};

// The band a command reads, in full, with what the file says of itself and
// a summary of every band.
struct FileDescription : BandFields {
    bool readByGdal = false;
    std::vector<GroundControlPoint> gcps;
    std::string gcpProjection;
    std::vector<std::pair<std::string, std::string>> datasetMetadata;  // default domain
    Float32Changes float32;
    std::vector<BandFields> bands;  // every band of the file, band 1 first
};

// band is 1-based; a path GDAL does not read gives readByGdal false.
FileDescription DescribeFile(const std::string& path, int band, bool measureFloat32 = true);

// The lines `info` prints after the no-data value, and the list of bands.
void PrintFileDescription(std::FILE* out, const FileDescription& description);
// The same as keys of info's JSON object.
void AddFileDescriptionJson(nlohmann::json& out, const FileDescription& description);

// A number as `gdalinfo -json` writes it: NaN and the infinities as the
// texts "NaN", "Infinity" and "-Infinity".
nlohmann::json JsonNumber(double value);

}  // namespace tessella::cli
