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

void PrintLayerInfo(std::FILE* out, const std::string& path, LayerHandle* handle) {
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    double t[6];
    GetLayerAffineTransform(handle, t);
    float lo = 0, hi = 0;
    GetLayerValueRange(handle, &lo, &hi);
    std::fprintf(out, "%s\n", path.c_str());
    std::fprintf(out, "  size:          %d x %d\n", width, height);
    std::fprintf(out, "  geotransform:  %.10g, %.10g, %.10g, %.10g, %.10g, %.10g\n", t[0], t[1],
                 t[2], t[3], t[4], t[5]);
    std::fprintf(out, "  projection:    %s\n", DescribeProjection(LayerProjection(handle)).c_str());
    std::fprintf(out, "  no-data:       %.9g\n", LayerGetNoData(handle));
    std::fprintf(out, "  whole numbers: %s\n", LayerIsCategorical(handle) ? "yes" : "no");
    std::fprintf(out, "  minimum:       %.9g\n", lo);
    std::fprintf(out, "  maximum:       %.9g\n", hi);
    std::fprintf(out, "  distribution (128 bins, minimum to maximum):\n");
    PrintDistribution(out, handle);
}

}  // namespace tessella::cli
