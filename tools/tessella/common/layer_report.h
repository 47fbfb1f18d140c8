// Printing what the engine knows of a layer, shared by the commands.
#pragma once

#include <cstdio>
#include <string>

#include "tessella.h"

namespace tessella::cli {

// A readable name of a WKT projection ("WGS 84 / UTM zone 33N (EPSG:32633)"),
// "none" for an empty text; GDAL is asked only for the name.
std::string DescribeProjection(const std::string& wkt);
std::string LayerProjection(LayerHandle* handle);

// The 128-bin distribution as a text histogram.
void PrintDistribution(std::FILE* out, LayerHandle* handle);
void PrintDistributionBins(std::FILE* out, const float* distribution);

}  // namespace tessella::cli
