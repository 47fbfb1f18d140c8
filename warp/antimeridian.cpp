#include "warp/antimeridian.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tessella::warp {

namespace {

constexpr int kSteps = 20;  // points along each side of a source, and across it

struct TargetWorld {
    std::string wkt;
    double width = 0;   // of the world along x, in the target's units
    double centre = 0;  // x of the central meridian
};

// A Mercator's world: x of its central meridian, and twice the x from 90
// degrees west of it to 90 degrees east.
bool MercatorWorld(OGRSpatialReferenceH system, TargetWorld& world) {
    OGRSpatialReferenceH geographic = OSRCloneGeogCS(system);
    if (!geographic) return false;
    OSRSetAxisMappingStrategy(geographic, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(system, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(geographic, system);
    const double meridian = OSRGetProjParm(system, SRS_PP_CENTRAL_MERIDIAN, 0, nullptr);
    double x[3] = {meridian - 90, meridian, meridian + 90}, y[3] = {0, 0, 0};
    bool ok = transform && OCTTransform(transform, 3, x, y, nullptr);
    if (ok) {
        world.width = 2 * (x[2] - x[0]);
        world.centre = x[1];
        ok = std::isfinite(world.width) && world.width > 0;
    }
    if (transform) OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(geographic);
    return ok;
}

// The world's width along x in a geographic or Mercator target, which wrap
// at their antimeridian; false for any other system.
bool WorldOf(const std::string& text, TargetWorld& world) {
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    bool wraps = OSRSetFromUserInput(system, text.c_str()) == OGRERR_NONE;
    if (wraps) {
        char* wkt = nullptr;
        OSRExportToWkt(system, &wkt);
        world.wkt = wkt ? wkt : "";
        CPLFree(wkt);
    }
    if (wraps && OSRIsGeographic(system)) {
        world.width = 360;
        world.centre = 0;
    } else if (wraps && OSRIsProjected(system)) {
        const char* projection = OSRGetAttrValue(system, "PROJECTION", 0);
        wraps = projection && std::strstr(projection, "Mercator") &&
                !std::strstr(projection, "Transverse") && MercatorWorld(system, world);
    } else {
        wraps = false;
    }
    OSRDestroySpatialReference(system);
    return wraps;
}

// Points across a source in the target system: its edges and a grid inside.
std::vector<double> SourcePoints(GDALDatasetH source, const std::string& wkt,
                                 std::vector<double>& ys) {
    CPLStringList options;
    options.SetNameValue("DST_SRS", wkt.c_str());
    void* transformer = GDALCreateGenImgProjTransformer2(source, nullptr, options.List());
    std::vector<double> xs;
    if (!transformer) return xs;
    const double width = GDALGetRasterXSize(source), height = GDALGetRasterYSize(source);
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j) {
            double px = width * i / kSteps, py = height * j / kSteps, z = 0;
            int ok = 0;
            GDALGenImgProjTransform(transformer, FALSE, 1, &px, &py, &z, &ok);
            if (!ok || !std::isfinite(px) || !std::isfinite(py)) continue;
            xs.push_back(px);
            ys.push_back(py);
        }
    GDALDestroyGenImgProjTransformer(transformer);
    return xs;
}

}  // namespace

void PlanAcrossAntimeridian(WarpRequest& request, const OpenedSources& sources) {
    if (!request.extent.empty() || !request.likeRaster.empty() || request.cropToCutline ||
        request.targetSystem.empty())
        return;
    TargetWorld world;
    if (!WorldOf(request.targetSystem, world)) return;
    std::vector<double> xs, ys;
    double sourceDiagonal = 0;
    for (GDALDatasetH source : sources.handles) {
        std::vector<double> y;
        const std::vector<double> x = SourcePoints(source, world.wkt, y);
        xs.insert(xs.end(), x.begin(), x.end());
        ys.insert(ys.end(), y.begin(), y.end());
        sourceDiagonal = std::max(
            sourceDiagonal, std::hypot(GDALGetRasterXSize(source), GDALGetRasterYSize(source)));
    }
    if (xs.empty()) return;
    const auto [low, high] = std::minmax_element(xs.begin(), xs.end());
    // A source within one side of the antimeridian spans less than half the
    // world; across it, its points lie near both ends.
    if (*high - *low <= world.width / 2) return;
    for (double& x : xs)
        if (x < world.centre) x += world.width;
    const auto [west, east] = std::minmax_element(xs.begin(), xs.end());
    if (*east - *west > world.width / 2) return;  // it spans the world indeed
    const auto [south, north] = std::minmax_element(ys.begin(), ys.end());
    request.extent = {*west, *south, *east, *north};
    if (request.resolution.empty() && request.size.empty()) {
        // GDAL's own suggestion: the extent's diagonal over the source's.
        const double cell = std::hypot(*east - *west, *north - *south) / sourceDiagonal;
        request.resolution = {cell, cell};
    }
}

}  // namespace tessella::warp
