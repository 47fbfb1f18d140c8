/*
 * Turns a layer's projection and value distribution into readable text. LayerProjection fetches
 * the WKT from the engine; DescribeProjection names such a text by the system's own name or,
 * failing that, through NameOfUnnamed. The histogram printer works on any 128 bins, whether just
 * fetched from a handle or kept by the caller.
 */
#include "common/layer_report.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessella::cli {

namespace {

// EQUAL ignores case, so "Unknown" counts as no name too.
bool Unnamed(const char* name) {
    return !name || !*name || EQUAL(name, "unknown") || EQUAL(name, "unnamed");
}

std::string Spaced(std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// Gives an empty text when the system has no authority code or one from another authority, so it
// can be appended without a test.
std::string EpsgSuffix(OGRSpatialReferenceH srs) {
    const char* authority = OSRGetAuthorityName(srs, nullptr);
    const char* code = OSRGetAuthorityCode(srs, nullptr);
    return authority && code && EQUAL(authority, "EPSG") ? " (EPSG:" + std::string(code) + ")" : "";
}

// A system that carries no name of its own (one made from PROJ parameters
// says "unknown") is named by the registered system it matches, or else by
// its method and ellipsoid.
std::string NameOfUnnamed(OGRSpatialReferenceH srs) {
    int count = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* matches = OSRFindMatches(srs, nullptr, &count, &confidence);
    std::string name;
    // GDAL lists the best match first, so only that one is tried, and only at a confidence of 90
    // or more out of 100.
    if (matches && count > 0 && confidence && confidence[0] >= 90 &&
        !Unnamed(OSRGetName(matches[0])))
        name = std::string(OSRGetName(matches[0])) + EpsgSuffix(matches[0]);
    // The matched systems are freed only after the name and code have been copied into name.
    OSRFreeSRSArray(matches);
    CPLFree(confidence);
    if (!name.empty()) return name;
    // The fallback builds a text such as "unnamed Transverse Mercator on WGS 84" from the method
    // and the ellipsoid.
    const char* method = OSRGetAttrValue(srs, "PROJECTION", 0);
    const char* ellipsoid = OSRGetAttrValue(srs, "SPHEROID", 0);
    name = "unnamed ";
    name += method ? Spaced(method) : (OSRIsGeographic(srs) ? "geographic system" : "system");
    if (ellipsoid && !Unnamed(ellipsoid)) name += std::string(" on ") + ellipsoid;
    return name;
}

}  // namespace

std::string DescribeProjection(const std::string& wkt) {
    if (wkt.empty()) return "none";
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // Stays as the answer when GDAL cannot parse the text.
    std::string name = "unrecognised WKT";
    if (OSRSetFromUserInput(srs, wkt.c_str()) == OGRERR_NONE) {
        const char* own = OSRGetName(srs);
        if (Unnamed(own)) {
            name = NameOfUnnamed(srs);
        } else {
            name = own;  // copied before the identification changes the system
            OSRAutoIdentifyEPSG(srs);
            name += EpsgSuffix(srs);
        }
    }
    OSRDestroySpatialReference(srs);
    return name;
}

std::string LayerProjection(LayerHandle* handle) {
    // The length call sizes the buffer that the next call fills; the result ends at the first NUL.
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
    // Taking the larger of the two bins keeps a narrow peak visible.
    for (int i = 0; i < 64; ++i)
        columns[i] = std::max(distribution[2 * i], distribution[2 * i + 1]);
    for (int level = kRows; level >= 1; --level) {
        std::fprintf(out, "  |");
        for (float f : columns) {
            const float filled = f * kRows;
            // A level is filled from its midpoint up. A column of 0.5 gives 4 and fills levels 1
            // to 4; one of 0.05 gives 0.4, too little for level 1, and shows as a dot so that it
            // differs from an empty column.
            std::fputs(filled >= level - 0.5f && f > 0 ? "#" : (level == 1 && f > 0 ? "." : " "),
                       out);
        }
        std::fprintf(out, "|\n");
    }
    std::fprintf(out, "  +----------------------------------------------------------------+\n");
}

}  // namespace tessella::cli
