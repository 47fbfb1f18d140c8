// Vector layers copied into memory for the overlay reader: the layer chosen,
// reprojection only where two known systems differ, and the copy gone after.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <string>

#include "maps/vector_copy.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "tessella.h"

namespace tessella::test {
namespace {

using maps::CopyVector;
using maps::VectorCopy;

// Writes small vector files, copies them with CopyVector and reads the copies back through the
// engine's overlay functions. WriteLayers makes the GeoPackages with a known geometry in each
// layer, and FirstPoint fetches the coordinates that the copy delivers. The tests cover the target
// system, the choice of layer, the error texts and the lifetime of the copied files, which ends
// with the VectorCopy that owns them.
std::string Wgs84Wkt() {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    char* text = nullptr;
    OSRExportToWkt(srs, &text);
    // The text is allocated by GDAL, so it is copied into a string before CPLFree releases it.
    std::string wkt = text;
    CPLFree(text);
    OSRDestroySpatialReference(srs);
    return wkt;
}

// A GeoPackage of named point layers, each in the given system.
std::string WriteLayers(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& layers,
                        const std::string& wkt, double x, double y) {
    GDALAllRegister();
    // A vector dataset has no raster size, bands or cell type, hence the zeros and GDT_Unknown.
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(wkt.c_str());
    for (const auto& [name, geometry] : layers) {
        // wkbUnknown lets a layer hold any geometry type, so the same helper writes points and
        // lines.
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, name.c_str(), srs, wkbUnknown, nullptr);
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        // An empty geometry stands for a point at x, y. std::to_string writes six decimals, so
        // 401234.5678 becomes 401234.567800 and reads back as the same double; a coordinate with
        // more decimals would be rounded and fail the exact comparisons.
        const std::string wktGeometry =
            geometry.empty() ? "POINT (" + std::to_string(x) + " " + std::to_string(y) + ")"
                             : geometry;
        // The parser moves the pointer it is given past the text it has read, so it gets a
        // separate variable and the string keeps its start.
        char* text = const_cast<char*>(wktGeometry.c_str());
        OGRGeometryH shape = nullptr;
        OGR_G_CreateFromWkt(&text, nullptr, &shape);
        // The feature takes ownership of the shape, and destroying the feature frees both; a
        // separate destroy of the shape would free it twice.
        OGR_F_SetGeometryDirectly(feature, shape);
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    OSRDestroySpatialReference(srs);
    // Closing completes the file on disk before a test opens it by path.
    GDALClose(dataset);
    return path;
}

// The first point the engine reads from a copied layer.
bool FirstPoint(const std::string& path, double& x, double& y) {
    Overlay* overlay = OpenOverlay(path.c_str());
    if (!overlay) return false;
    OverlayPoint* point = FirstOverlayPoint(overlay, nullptr, nullptr);
    if (!point) return false;
    x = GetOverlayPointX(point);
    y = GetOverlayPointY(point);
    return true;
}

TEST(VectorCopy, ReprojectsALayerIntoTheTargetSystem) {
    TempDir dir;
    // The point is 9 E, 45 N with longitude as x, although EPSG:4326 itself lists latitude first.
    // Swapped axes would put the result far from the expected easting.
    const std::string source =
        WriteLayers(dir.File("towns.gpkg"), {{"towns", ""}}, Wgs84Wkt(), 9.0, 45.0);
    VectorCopy copy;
    std::string error;
    ASSERT_TRUE(CopyVector(source, "", UtmWkt(32), copy, error)) << error;
    ASSERT_EQ(copy.layers().size(), 1u);
    EXPECT_TRUE(copy.layers()[0].hadCoordinateSystem);
    EXPECT_TRUE(copy.layers()[0].reprojected);
    double x = 0, y = 0;
    ASSERT_TRUE(FirstPoint(copy.layers()[0].path, x, y));
    // 9 E is zone 32's central meridian: easting 500 000 m, northing of 45 N.
    EXPECT_NEAR(x, 500000.0, 0.01);
    // The expected northing is rounded to a decimetre, so its tolerance is wider than that of the
    // easting, which is exact on the meridian.
    EXPECT_NEAR(y, 4982950.4, 0.1);
}

TEST(VectorCopy, KeepsCoordinatesWhenTheSystemsAgreeOrOneIsUnknown) {
    TempDir dir;
    const std::string same =
        WriteLayers(dir.File("same.gpkg"), {{"spots", ""}}, UtmWkt(32), 401234.5678, 5001234.25);
    const std::string bare = WriteVector(dir.File("bare.shp"), "ESRI Shapefile",
                                         {{"bare", {}, {}, {{"POINT (12.5 -7.25)", {}}}}});
    // The cases are equal systems, no target system, and a source without one. An empty target
    // asks for no reprojection.
    struct Case {
        std::string source, target;
        bool hadSystem;
        double x, y;
    } cases[] = {
        {same, UtmWkt(32), true, 401234.5678, 5001234.25},
        {same, "", true, 401234.5678, 5001234.25},
        {bare, UtmWkt(32), false, 12.5, -7.25},
    };
    for (const Case& c : cases) {
        VectorCopy copy;
        std::string error;
        ASSERT_TRUE(CopyVector(c.source, "", c.target, copy, error)) << c.source << ": " << error;
        ASSERT_EQ(copy.layers().size(), 1u);
        EXPECT_EQ(copy.layers()[0].hadCoordinateSystem, c.hadSystem) << c.source;
        EXPECT_FALSE(copy.layers()[0].reprojected) << c.source;
        double x = 0, y = 0;
        ASSERT_TRUE(FirstPoint(copy.layers()[0].path, x, y)) << c.source;
        // Compared exactly: coordinates that are not reprojected must come through unchanged, and
        // even a round trip through another system could alter the last bits.
        EXPECT_EQ(x, c.x) << c.source;
        EXPECT_EQ(y, c.y) << c.source;
    }
}

TEST(VectorCopy, ChoosesOneLayerOrCopiesEveryLayer) {
    TempDir dir;
    const std::string source = WriteLayers(
        dir.File("two.gpkg"), {{"roads", "LINESTRING (0 0,1 1)"}, {"wells", "POINT (3 4)"}},
        UtmWkt(32), 0, 0);
    // An empty layer name copies all layers, in the order in which they were written.
    VectorCopy all;
    std::string error;
    ASSERT_TRUE(CopyVector(source, "", "", all, error)) << error;
    ASSERT_EQ(all.layers().size(), 2u);
    EXPECT_EQ(all.layers()[0].layerName, "roads");
    EXPECT_EQ(all.layers()[1].layerName, "wells");

    // wells is second in the source but becomes the only entry, index 0, of this copy.
    VectorCopy one;
    ASSERT_TRUE(CopyVector(source, "wells", "", one, error)) << error;
    ASSERT_EQ(one.layers().size(), 1u);
    double x = 0, y = 0;
    ASSERT_TRUE(FirstPoint(one.layers()[0].path, x, y));
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 4.0);
}

TEST(VectorCopy, FailuresSayWhy) {
    TempDir dir;
    const std::string source = WriteLayers(
        dir.File("two.gpkg"), {{"roads", "LINESTRING (0 0,1 1)"}, {"wells", "POINT (3 4)"}},
        UtmWkt(32), 0, 0);
    // This file exists but does not parse, and is expected to give the same message as an absent
    // one.
    WriteText(dir.File("junk.geojson"), "{ not json");
    struct Case {
        std::string source, layer, expected;
    } cases[] = {
        {source, "rivers", "no layer 'rivers' in '" + source + "'; its layers: 'roads', 'wells'"},
        {dir.File("absent.gpkg"), "", "cannot open '" + dir.File("absent.gpkg") + "'"},
        {dir.File("junk.geojson"), "", "cannot open '" + dir.File("junk.geojson") + "'"},
    };
    for (const Case& c : cases) {
        VectorCopy copy;
        std::string error;
        EXPECT_FALSE(CopyVector(c.source, c.layer, "", copy, error)) << c.source;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // A failed copy must leave no layers behind for a caller to use.
        EXPECT_TRUE(copy.layers().empty());
    }
}

TEST(VectorCopy, TheCopyIsRemovedWithItsOwner) {
    TempDir dir;
    const std::string source =
        WriteLayers(dir.File("one.gpkg"), {{"spots", ""}}, UtmWkt(32), 1.0, 2.0);
    // Held outside the inner block because the layer list that it comes from ends with copy.
    std::string path;
    {
        VectorCopy copy;
        std::string error;
        ASSERT_TRUE(CopyVector(source, "", "", copy, error)) << error;
        path = copy.layers()[0].path;
        VSIStatBufL stat;
        // GDAL's own stat call also sees its in-memory files, which the operating system's file
        // functions do not know. Checking here that the path exists gives meaning to the failure
        // expected after the block.
        EXPECT_EQ(VSIStatL(path.c_str(), &stat), 0);
    }
    VSIStatBufL stat;
    EXPECT_NE(VSIStatL(path.c_str(), &stat), 0) << path;
}

}  // namespace
}  // namespace tessella::test
