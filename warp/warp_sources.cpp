/*
 * Opens the sources of a warp and refuses requests that GDAL would fail on late or answer with an
 * empty or oversized result. OpenSources fills the OpenedSources that the other checks read.
 * Before planning, the cutline is searched for a polygon, -te is moved into the target system and
 * -tr is tested against GDAL's largest grid. CheckOverlap and CheckOutputSize need the planned
 * dataset and so run after it. Where GDAL itself cannot compute a mapping, these checks mostly let
 * the request pass, because the warper then gives the better reason.
 */
#include "warp/warp_sources.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace tessella::warp {

namespace {

using maps::DatasetPtr;
using maps::QuietGdal;

// GDAL may fill in a default transform even when the dataset has none, so only the return code
// tells; the six numbers are ignored.
bool HasGeoTransform(GDALDatasetH dataset) {
    double t[6];
    return GDALGetGeoTransform(dataset, t) == CE_None;
}

// A raster placed by ground control points keeps its system with those points and not on the
// dataset, so both places are looked at.
bool HasSystem(GDALDatasetH dataset) {
    if (GDALGetSpatialRef(dataset)) return true;
    return GDALGetGCPCount(dataset) > 0 && GDALGetGCPSpatialRef(dataset);
}

// Closes the cutline on every way out of CheckCutline. Layers and features belong to the dataset's
// session, so the holder must outlive their use.
struct LayerCloser {
    OGRDataSourceH dataset;
    ~LayerCloser() {
        if (dataset) GDALClose(dataset);
    }
};

// Flattening drops the Z and M variants, so a 3D polygon counts as well. A collection counts as
// soon as one member does, at any depth; empty geometries never do, since they would cut away
// everything.
bool IsPolygon(OGRGeometryH geometry) {
    if (!geometry || OGR_G_IsEmpty(geometry)) return false;
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    if (type == wkbPolygon || type == wkbMultiPolygon || type == wkbCurvePolygon ||
        type == wkbMultiSurface)
        return true;
    if (type != wkbGeometryCollection) return false;
    for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
        if (IsPolygon(OGR_G_GetGeometryRef(geometry, i))) return true;
    return false;
}

// The system the output is in: -t_srs, the --like raster's, or the first
// source's.
std::string TargetSystemWkt(const WarpRequest& request, const OpenedSources& sources) {
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    std::string wkt;
    if (!request.targetSystem.empty() &&
        OSRSetFromUserInput(system, request.targetSystem.c_str()) == OGRERR_NONE) {
        // GDAL allocates this text and CPLFree releases it, also when the export failed and it is
        // still null. The text from GDALGetProjectionRef below belongs to the dataset and must not
        // be freed.
        char* text = nullptr;
        if (OSRExportToWkt(system, &text) == OGRERR_NONE && text) wkt = text;
        CPLFree(text);
    } else if (request.targetSystem.empty() && !sources.handles.empty()) {
        const char* text = GDALGetProjectionRef(sources.handles.front());
        if (text) wkt = text;
    }
    OSRDestroySpatialReference(system);
    return wkt;
}

// A source's extent in `wkt`, as GDAL's warper would suggest it.
bool SuggestedExtent(GDALDatasetH source, const std::string& wkt, double extent[4]) {
    CPLStringList options;
    // With no target system known, the option is left out and the extent stays in the source's own
    // system.
    if (!wkt.empty()) options.SetNameValue("DST_SRS", wkt.c_str());
    // No destination dataset is given, so the transformer maps source pixels to georeferenced
    // coordinates, which is what the suggestion needs.
    void* transformer = GDALCreateGenImgProjTransformer2(source, nullptr, options.List());
    if (!transformer) return false;
    double t[6];
    int width = 0, height = 0;
    const bool ok = GDALSuggestedWarpOutput2(source, GDALGenImgProjTransform, transformer, t,
                                             &width, &height, extent, 0) == CE_None;
    GDALDestroyGenImgProjTransformer(transformer);
    return ok;
}

// Takes doubles because a refused grid can be larger than an int holds; "%.0f" prints them without
// decimals or an exponent.
std::string GridText(double width, double height) {
    char text[120];
    std::snprintf(text, sizeof text, "%.0f x %.0f cells", width, height);
    return text;
}

// Divides by 1024 until the number is below it or the units run out at PiB: 1536 gives "1.5 KiB",
// while 1000 stays "1000 bytes".
std::string BytesText(double bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 5) {
        bytes /= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

// The 9 skipped characters are "COMPRESS=". Case does not matter, so "compress=none" counts as
// uncompressed and "COMPRESS=DEFLATE" as compressed.
bool Compressed(const WarpRequest& request) {
    for (const std::string& option : request.creationOptions)
        if (STARTS_WITH_CI(option.c_str(), "COMPRESS=") && !EQUAL(option.c_str() + 9, "NONE"))
            return true;
    return false;
}

}  // namespace

// Keeps the order of paths, so handles.front() is the first source, which later steps use as the
// model for classes. The datasets own what the handles point to. On a refusal the sources opened
// so far stay in the struct and close with it.
Verdict OpenSources(const std::vector<std::string>& paths, const WarpRequest& request,
                    OpenedSources& sources) {
    GDALAllRegister();
    // Without a requested target system there may be nothing to reproject, so sources without a
    // system are accepted then.
    const bool systemAsked = !request.targetSystem.empty() || !request.likeRaster.empty();
    for (const std::string& path : paths) {
        DatasetPtr dataset(
            GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!dataset) return Verdict::Data("cannot open " + path + QuietGdal::Last());
        GDALDatasetH handle = dataset.get();
        if (GDALGetRasterCount(handle) == 0) return Verdict::Data(path + " has no raster band");
        if (!HasGeoTransform(handle) && GDALGetGCPCount(handle) == 0)
            return Verdict::Data(path +
                                 " has no georeferencing (neither a geotransform nor ground "
                                 "control points): it cannot be placed on another grid");
        if (systemAsked && request.sourceSystem.empty() && !HasSystem(handle))
            return Verdict::Data(path + " has no coordinate system; -s_srs gives it one");
        // The list GDAL returns is the caller's to free, and CPLStringList takes that over.
        CPLStringList files(GDALGetFileList(handle));
        for (int i = 0; i < files.size(); ++i)
            sources.files.emplace_back(files[i]);
        // GDAL's list may lack the name as the user gave it, so the name is added as well; the
        // same file may then appear twice.
        sources.files.push_back(path);
        sources.handles.push_back(handle);
        sources.datasets.push_back(std::move(dataset));
    }
    return {};
}

Verdict CheckCutline(const WarpRequest& request) {
    if (request.cutline.empty()) return {};
    const std::string& path = request.cutline;
    LayerCloser holder{
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)};
    if (!holder.dataset)
        return Verdict::Data("cannot open the cutline " + path + QuietGdal::Last());
    OGRLayerH layer = request.cutlineLayer.empty()
                          ? GDALDatasetGetLayer(holder.dataset, 0)
                          : GDALDatasetGetLayerByName(holder.dataset, request.cutlineLayer.c_str());
    if (!layer)
        return Verdict::Data(request.cutlineLayer.empty()
                                 ? "the cutline " + path + " has no layer"
                                 : "the cutline " + path + " has no layer " + request.cutlineLayer);
    // The filter stays on the layer, so the loop below sees only the features that the -cwhere
    // text selects.
    if (!request.cutlineWhere.empty() &&
        OGR_L_SetAttributeFilter(layer, request.cutlineWhere.c_str()) != OGRERR_NONE)
        return Verdict::Usage("-cwhere " + request.cutlineWhere + ": " + path +
                              " does not take it" + QuietGdal::Last());
    OGR_L_ResetReading(layer);
    bool polygon = false;
    // Stops at the first polygon, so a large cutline is not read to its end. Each feature is the
    // caller's to destroy, and its geometry goes with it, so the test comes first.
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        polygon = IsPolygon(OGR_F_GetGeometryRef(feature));
        OGR_F_Destroy(feature);
        if (polygon) break;
    }
    if (polygon) return {};
    return Verdict::Data("the cutline " + path + " holds no polygon" +
                         (request.cutlineWhere.empty() ? "" : " where " + request.cutlineWhere) +
                         ": nothing would be left to warp");
}

// Catches a resolution so fine that the cell count does not fit an int. Divides by both -tr
// values, so neither may be 0. Runs after PutExtentInTargetSystem, which makes a given -te usable
// directly.
Verdict CheckResolution(const WarpRequest& request, const OpenedSources& sources) {
    if (request.resolution.empty()) return {};
    double extent[4] = {0, 0, 0, 0};
    if (!request.extent.empty() && request.extentSystem.empty()) {
        std::copy(request.extent.begin(), request.extent.end(), extent);
    } else {
        // The union of the sources' extents; a -te in another system is
        // within it or refused later as outside the sources.
        const std::string wkt = TargetSystemWkt(request, sources);
        bool any = false;
        for (GDALDatasetH source : sources.handles) {
            double e[4];
            // A source that GDAL cannot place is left out of the union; only when none can be
            // placed is the check given up.
            if (!SuggestedExtent(source, wkt, e)) continue;
            // The first box replaces the zeros. Otherwise the union would always reach to the
            // origin, and a small area far from it would look huge.
            if (!any) std::copy(e, e + 4, extent);
            extent[0] = std::min(extent[0], e[0]);
            extent[1] = std::min(extent[1], e[1]);
            extent[2] = std::max(extent[2], e[2]);
            extent[3] = std::max(extent[3], e[3]);
            any = true;
        }
        if (!any) return {};  // GDAL's own computation says why
    }
    // Counted in doubles, so a huge result does not overflow before it is compared. A width of 10
    // at a resolution of 3 needs 4 cells; 360 degrees at 0.0000001 needs about 3.6 billion, above
    // the limit of 2147483647.
    const double width = std::ceil((extent[2] - extent[0]) / request.resolution[0]);
    const double height = std::ceil((extent[3] - extent[1]) / request.resolution[1]);
    const double most = std::numeric_limits<int>::max();
    if (width <= most && height <= most) return {};
    return Verdict::Data("-tr gives a grid of " + GridText(width, height) +
                         ", more than GDAL holds (" + GridText(most, most) + " at most)");
}

// Rewrites request.extent and empties extentSystem, so that later steps can take -te as target
// coordinates. Needs the four extent values to be present whenever extentSystem is set. On a
// refusal the request is left as it was.
Verdict PutExtentInTargetSystem(WarpRequest& request, const OpenedSources& sources) {
    if (request.extentSystem.empty()) return {};
    const std::string wkt = TargetSystemWkt(request, sources);
    if (wkt.empty()) return {};  // GDAL's warper says why
    OGRSpatialReferenceH from = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH to = OSRNewSpatialReference(wkt.c_str());
    OSRSetFromUserInput(from, request.extentSystem.c_str());
    // Both systems must take x first, as -te gives it. Otherwise a system such as EPSG:4326 would
    // expect latitude before longitude and the box would come out swapped.
    OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(from, to);
    const std::vector<double> e = request.extent;
    double box[4] = {0, 0, 0, 0};
    // The 21 extra points along each edge catch sides that bend in the target system, where the
    // corners alone would give too small a box. Infinite values are refused, and so is a box whose
    // minimum is not below its maximum, such as one from 170 to -170 across the antimeridian.
    const bool landed = transform &&
                        OCTTransformBounds(transform, e[0], e[1], e[2], e[3], &box[0], &box[1],
                                           &box[2], &box[3], 21) &&
                        std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
                        std::isfinite(box[3]) && box[0] < box[2] && box[1] < box[3];
    if (transform) OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(from);
    OSRDestroySpatialReference(to);
    if (!landed) {
        char text[200];
        std::snprintf(text, sizeof text, "-te %.10g %.10g %.10g %.10g", e[0], e[1], e[2], e[3]);
        return Verdict::Usage(std::string(text) + " in " + request.extentSystem +
                              " does not land as a box in the target system");
    }
    request.extent.assign(box, box + 4);
    request.extentSystem.clear();
    return {};
}

namespace {

// Whether a lattice of points across `from` (pixel positions) lands inside
// `to`'s cells through the transformer, in the direction given.
bool LatticeLandsInside(void* transformer, bool fromIsDestination, int fromWidth, int fromHeight,
                        int toWidth, int toHeight) {
    // Gives 21 points each way, 441 in all, each in the middle of an equal strip and so never on
    // the edge. Across 2100 pixels, x runs from 50 to 2050 in steps of 100.
    constexpr int kSteps = 20;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j) {
            double x = fromWidth * (i + 0.5) / (kSteps + 1.0);
            double y = fromHeight * (j + 0.5) / (kSteps + 1.0), z = 0;
            int ok = 0;
            // Overwrites x, y and z with the result, so they are set afresh for each point. The
            // flag ok is per point: one that cannot be projected is passed over.
            GDALGenImgProjTransform(transformer, fromIsDestination, 1, &x, &y, &z, &ok);
            if (ok && x >= 0 && y >= 0 && x <= toWidth && y <= toHeight) return true;
        }
    return false;
}

// The plan and the source share a cell: a point of either lands in the
// other, as GDAL's warper maps them (across 180 degrees too).
bool Overlaps(GDALDatasetH plan, GDALDatasetH source) {
    void* transformer = GDALCreateGenImgProjTransformer2(source, plan, nullptr);
    // A mapping GDAL cannot make is given the benefit of the doubt: the
    // warper says why.
    if (!transformer) return true;
    const int planWidth = GDALGetRasterXSize(plan), planHeight = GDALGetRasterYSize(plan);
    const int width = GDALGetRasterXSize(source), height = GDALGetRasterYSize(source);
    // Both directions are needed. A plan 10 cells wide can lie between the points of a source 2100
    // cells wide, which are 100 apart, but the plan's own points then land in the source. A small
    // source in a large plan is the reverse case.
    const bool overlaps =
        LatticeLandsInside(transformer, true, planWidth, planHeight, width, height) ||
        LatticeLandsInside(transformer, false, width, height, planWidth, planHeight);
    GDALDestroyGenImgProjTransformer(transformer);
    return overlaps;
}

}  // namespace

// One source that overlaps is enough, since the others may simply add nothing.
Verdict CheckOverlap(GDALDatasetH plan, const OpenedSources& sources) {
    for (GDALDatasetH source : sources.handles)
        if (Overlaps(plan, source)) return {};
    double t[6] = {0, 1, 0, 0, 0, 1};
    GDALGetGeoTransform(plan, t);
    // The far corner comes from the transform. With t[3] = 50, t[5] = -0.1 and 100 rows, y0 is 40,
    // below the start, so min and max put the numbers in the order of -te.
    const double x1 = t[0] + t[1] * GDALGetRasterXSize(plan);
    const double y0 = t[3] + t[5] * GDALGetRasterYSize(plan);
    char text[200];
    std::snprintf(text, sizeof text, "%.10g %.10g %.10g %.10g", std::min(t[0], x1),
                  std::min(y0, t[3]), std::max(t[0], x1), std::max(y0, t[3]));
    return Verdict::Usage(std::string("the grid asked for (") + text +
                          ") lies outside every source: the output would hold no cell of them");
}

Verdict CheckOutputSize(GDALDatasetH plan, const WarpRequest& request, const std::string& folder) {
    // Held as doubles, since 100000 x 100000 cells would already overflow an int product.
    const double width = GDALGetRasterXSize(plan), height = GDALGetRasterYSize(plan);
    const int bands = GDALGetRasterCount(plan);
    double bytes = 0;
    // GDAL numbers bands from 1. For 10000 x 10000 cells in three one-byte bands the sum is
    // 300000000 bytes, shown as 286.1 MiB.
    for (int b = 1; b <= bands; ++b)
        bytes += width * height *
                 GDALGetDataTypeSizeBytes(GDALGetRasterDataType(GDALGetRasterBand(plan, b)));
    // The size of compressed cells cannot be told beforehand, so the raw size is no ground for
    // refusing them.
    if (Compressed(request)) return {};
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    // When the free space cannot be found out, the warp goes ahead and a full disk would show up
    // as a write error.
    if (error || bytes <= static_cast<double>(space.available)) return {};
    return Verdict::Data("the output would be " + GridText(width, height) + " in " +
                         std::to_string(bands) + (bands == 1 ? " band" : " bands") + " (" +
                         BytesText(bytes) + "), more than the " +
                         BytesText(static_cast<double>(space.available)) + " free in " + folder);
}

}  // namespace tessella::warp
