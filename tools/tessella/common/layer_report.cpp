#include "common/layer_report.h"

#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessella::cli {

std::string DescribeProjection(const std::string& wkt) {
    if (wkt.empty()) return "none";
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    std::string name = "unrecognised WKT";
    if (OSRSetFromUserInput(srs, wkt.c_str()) == OGRERR_NONE) {
        const char* own = OSRGetName(srs);
        name = own ? own : "unnamed";
        OSRAutoIdentifyEPSG(srs);
        const char* authority = OSRGetAuthorityName(srs, nullptr);
        const char* code = OSRGetAuthorityCode(srs, nullptr);
        if (authority && code && std::string(authority) == "EPSG")
            name += " (EPSG:" + std::string(code) + ")";
    }
    OSRDestroySpatialReference(srs);
    return name;
}

std::string LayerProjection(LayerHandle* handle) {
    std::vector<char> text(static_cast<std::size_t>(GetLayerProjectionLength(handle)));
    GetLayerProjection(handle, text.data());
    return std::string(text.data());
}

void PrintDistribution(std::FILE* out, LayerHandle* handle) {
    float distribution[128];
    GetLayerDistribution(handle, distribution);
    PrintDistributionBins(out, distribution);
}

void PrintDistributionBins(std::FILE* out, const float* distribution) {
    // 64 columns of two bins each, eight levels high.
    const int kRows = 8;
    std::vector<float> columns(64);
    for (int i = 0; i < 64; ++i)
        columns[i] = std::max(distribution[2 * i], distribution[2 * i + 1]);
    for (int level = kRows; level >= 1; --level) {
        std::fprintf(out, "  |");
        for (float f : columns) {
            const float filled = f * kRows;
            std::fputs(filled >= level - 0.5f && f > 0 ? "#" : (level == 1 && f > 0 ? "." : " "),
                       out);
        }
        std::fprintf(out, "|\n");
    }
    std::fprintf(out, "  +----------------------------------------------------------------+\n");
}

}  // namespace tessella::cli
