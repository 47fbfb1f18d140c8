// The demo's vector overlay: contour-like rings, a holed polygon, a multipolygon
// and named peaks, written through OGR's C interface.
#include "demo/demo_vectors.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

#include "demo/demo_sample.h"

namespace tessella::cli {

namespace {

// Whole column numbers fall on the left edge of a cell, not its centre: column 96 gives 500000 +
// 96 * 30 = 502880.
double MapX(double column) {
    return kSampleOriginX + column * kSampleCell;
}
// Rows count downwards while map y grows upwards, so the row is subtracted: row 96 gives 4650000 -
// 96 * 30 = 4647120.
double MapY(double row) {
    return kSampleOriginY - row * kSampleCell;
}

// An ellipse in cell units as a closed ring of n + 1 map positions.
OGRGeometryH Ellipse(OGRwkbGeometryType type, double column, double row, double rx, double ry,
                     int n, double wobble = 0.0) {
    // The type decides the use: wkbLinearRing for a ring to be put in a polygon, wkbLineString for
    // a line that stands alone. The caller owns the result and has to hand it on.
    OGRGeometryH ring = OGR_G_CreateGeometry(type);
    for (int i = 0; i <= n; ++i) {
        // The remainder brings the last step back to angle 0, so the closing point equals the
        // first one exactly. Computing sin(2 pi) instead would miss it by a rounding error and
        // leave the ring open.
        const double a = 2.0 * std::numbers::pi * (i % n) / n;
        // Five waves per turn: a wobble of 0.04 moves the radius between 0.96 and 1.04 of its
        // size, and 0 leaves a plain ellipse.
        const double r = 1.0 + wobble * std::sin(5.0 * a);
        OGR_G_AddPoint_2D(ring, MapX(column + rx * r * std::cos(a)),
                          MapY(row + ry * r * std::sin(a)));
    }
    return ring;
}

OGRGeometryH Box(double c0, double r0, double c1, double r1) {
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    // The first corner is repeated at the end because a polygon's ring has to be closed. Box(20,
    // 180, 70, 220) is 50 by 40 cells, or 1500 by 1200 map units.
    const double corners[5][2] = {{c0, r0}, {c1, r0}, {c1, r1}, {c0, r1}, {c0, r0}};
    for (const auto& corner : corners)
        OGR_G_AddPoint_2D(ring, MapX(corner[0]), MapY(corner[1]));
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    // The polygon takes ownership of the ring here, so the ring must not be destroyed separately;
    // the polygon itself passes to the caller.
    OGR_G_AddGeometryDirectly(polygon, ring);
    return polygon;
}

// Creates the dataset with one layer, lets fill add features, closes it.
bool WriteLayer(const std::string& path, const char* driverName, const char* layerName,
                const std::function<bool(OGRLayerH)>& fill) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName(driverName);
    // Zero sizes, zero bands and GDT_Unknown ask for a dataset without raster data. A driver
    // missing from this GDAL build ends in the same null check as a failed creation.
    GDALDatasetH dataset =
        driver ? GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!dataset) {
        std::fprintf(stderr, "tessella demo: cannot create %s\n", path.c_str());
        return false;
    }
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // EPSG 32633 is UTM zone 33N on WGS 84, in metres, the system in which MapX and MapY give
    // their positions.
    OSRImportFromEPSG(srs, 32633);
    // wkbUnknown leaves the geometry type open, which the features layer needs since it mixes
    // polygons, a multipolygon and points.
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, layerName, srs, wkbUnknown, nullptr);
    OSRDestroySpatialReference(srs);
    const bool ok = layer && fill(layer);
    // Closing writes out what is still buffered and ends the life of the layer handle, so it
    // happens after fill whether or not fill succeeded.
    GDALClose(dataset);
    if (!ok) std::fprintf(stderr, "tessella demo: cannot write %s\n", path.c_str());
    return ok;
}

bool AddFeature(OGRLayerH layer, OGRGeometryH geometry,
                const std::function<void(OGRFeatureH)>& fields = {}) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    // The feature owns the geometry from here on, and destroying the feature frees it even when
    // the layer refuses it. Callers must not touch the geometry after this call.
    OGR_F_SetGeometryDirectly(feature, geometry);
    if (fields) fields(feature);
    const bool ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
    OGR_F_Destroy(feature);
    return ok;
}

}  // namespace

bool WriteSampleContours(const std::string& path) {
    return WriteLayer(path, "ESRI Shapefile", "contours", [](OGRLayerH layer) {
        OGRFieldDefnH level = OGR_Fld_Create("level", OFTReal);
        OGR_L_CreateField(layer, level, TRUE);
        // The layer keeps its own copy of the definition. As the first field created, level has
        // index 0, the number used when a ring is written.
        OGR_Fld_Destroy(level);
        // Rings round the hills, densely sampled (many vertices closer than
        // 2 pixels), slightly wavy like real contours.
        struct Hill {
            double column, row, scale;
            int rings;
        };
        const Hill hills[] = {{96, 96, 14, 6}, {224, 180, 9, 4}};
        for (const Hill& hill : hills)
            for (int k = 1; k <= hill.rings; ++k) {
                // k starts at 1, so no ring shrinks to a point. The first hill gets radii of 14,
                // 28 and so on to 84 cells with levels 100 to 600, the second 9 to 36 with levels
                // 100 to 400.
                const double r = hill.scale * k;
                if (!AddFeature(
                        layer,
                        Ellipse(wkbLineString, hill.column, hill.row, r, r * 0.85, 720, 0.04),
                        [&](OGRFeatureH f) { OGR_F_SetFieldDouble(f, 0, 100.0 * k); }))
                    return false;
            }
        return true;
    });
}

bool WriteSampleFeatures(const std::string& path) {
    return WriteLayer(path, "GPKG", "features", [](OGRLayerH layer) {
        // The order of creation sets the indices used for the peaks below: height is 0 and name is
        // 1.
        OGRFieldDefnH height = OGR_Fld_Create("height", OFTReal);
        OGR_L_CreateField(layer, height, TRUE);
        OGR_Fld_Destroy(height);
        OGRFieldDefnH name = OGR_Fld_Create("name", OFTString);
        OGR_L_CreateField(layer, name, TRUE);
        OGR_Fld_Destroy(name);

        // A shore zone round the lake: its hole is the lake itself, and only
        // the outer ring is drawn.
        OGRGeometryH shore = OGR_G_CreateGeometry(wkbPolygon);
        // The first ring added to a polygon is its outer boundary and later ones are holes, so the
        // larger ellipse has to come first.
        OGR_G_AddGeometryDirectly(shore, Ellipse(wkbLinearRing, 230, 70, 40, 28, 120));
        OGR_G_AddGeometryDirectly(shore, Ellipse(wkbLinearRing, 230, 70, 28, 18, 120));
        if (!AddFeature(layer, shore)) return false;

        OGRGeometryH fields = OGR_G_CreateGeometry(wkbMultiPolygon);
        OGR_G_AddGeometryDirectly(fields, Box(20, 180, 70, 220));
        OGR_G_AddGeometryDirectly(fields, Box(85, 195, 130, 230));
        if (!AddFeature(layer, fields)) return false;

        struct Peak {
            double column, row;
            const char* label;
        };
        const Peak peaks[] = {
            {96, 96, "North hill"}, {224, 180, "South knoll"}, {300, 20, "Lookout"}};
        for (const Peak& peak : peaks) {
            OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(point, 0, MapX(peak.column), MapY(peak.row));
            // SampleElevation takes whole cells, and the peaks lie on whole numbers, so the casts
            // lose nothing. The height stored is the sample's own value there, rounded to a whole
            // number.
            const float h =
                SampleElevation(static_cast<int>(peak.column), static_cast<int>(peak.row));
            if (!AddFeature(layer, point, [&](OGRFeatureH f) {
                    OGR_F_SetFieldDouble(f, 0, std::round(h));
                    OGR_F_SetFieldString(f, 1, peak.label);
                }))
                return false;
        }
        return true;
    });
}

}  // namespace tessella::cli
