// Everything `tessella info` tells of a layer, gathered once from GDAL's
// header and the opened layer, then written as text or as JSON: the two
// forms carry the same numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/analysis_report.h"
#include "common/file_description.h"
#include "convert/band_source.h"
#include "tessella.h"

namespace tessella::cli {

struct Corner {
    std::string name;  // "upper left", ..., "centre"
    double x = 0.0;
    double y = 0.0;
    std::optional<double> longitude;  // when the layer's projection converts
    std::optional<double> latitude;
};

struct LayerDescription {
    std::string path;
    RasterFacts facts;
    bool classified = false;
    int32_t width = 0;
    int32_t height = 0;
    double transform[6] = {0, 1, 0, 0, 0, 1};
    bool hasGeoTransform = true;  // false: the file places its cells nowhere
    std::string projectionWkt;
    std::string projectionName;  // "none" without a projection
    std::optional<int> epsg;
    std::vector<Corner> corners;
    float engineNoData = 0.0f;   // the value the engine treats as no-data
    bool noDataDeclared = true;  // false: the file declares none
    bool wholeNumbers = false;
    // Values (not for a classified layer): counted inside the mask when one
    // applies, by the engine's rule of a valid value.
    long long validCells = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    std::optional<double> mean;
    std::optional<double> standardDeviation;
    std::vector<float> distribution;  // 128 bins, minimum to maximum
    // Classes of a classified layer: the bin codes present with their cells.
    std::vector<ClassCount> classes;
    long long noClassCells = 0;
    FileDescription file;  // what the file says beyond the layer
    // The figures of the other bands, when every band was measured
    // (--all-bands): each with its own band number in facts.band.
    std::vector<LayerDescription> otherBands;
};

LayerDescription DescribeLayer(const BandSource& source, LayerHandle* handle, bool classified);
// The description without the figures: what a handle holding the layer's
// upper-left window tells of the whole width x height raster, and what the
// file says (measureFloat32: read the band to count the values float32
// changes, a whole walk of a Float64 or 32-bit integer band).
LayerDescription DescribeLayerHeader(const BandSource& source, LayerHandle* handle, bool classified,
                                     int32_t width, int32_t height, bool measureFloat32);

void PrintDescription(std::FILE* out, const LayerDescription& description);
nlohmann::json DescriptionJson(const LayerDescription& description);
// The figures alone (valid cells, range, mean, distribution, or the classes):
// the lines and keys the two above write for the band measured.
void PrintFigures(std::FILE* out, const LayerDescription& description);
nlohmann::json FiguresJson(const LayerDescription& description);

}  // namespace tessella::cli
