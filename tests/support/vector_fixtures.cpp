// Vector fixtures written through OGR's C interface, one layer at a time.
#include "support/vector_fixtures.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <stdexcept>

namespace tessella::test {

// Real fields are created before text fields, so a feature's fieldValues index the two lists
// joined: with two real fields and one text field, value 2 is the text. Failures after the dataset
// is created close it before throwing.
std::string WriteVector(const std::string& path, const std::string& driver,
                        const std::vector<VectorLayer>& layers) {
    GDALAllRegister();
    GDALDriverH handle = GDALGetDriverByName(driver.c_str());
    if (!handle) throw std::runtime_error("no OGR driver " + driver);
    // Zero size, zero bands and GDT_Unknown ask for a dataset that holds vector layers only.
    GDALDatasetH dataset = GDALCreate(handle, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset) throw std::runtime_error("cannot create " + path);
    for (const VectorLayer& fixture : layers) {
        // wkbUnknown lets one layer mix points, lines and polygons; the null before it means no
        // spatial reference.
        OGRLayerH layer =
            GDALDatasetCreateLayer(dataset, fixture.name.c_str(), nullptr, wkbUnknown, nullptr);
        if (!layer) {
            GDALClose(dataset);
            throw std::runtime_error("cannot create layer " + fixture.name);
        }
        for (const auto& name : fixture.realFields) {
            OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), OFTReal);
            OGR_L_CreateField(layer, field, TRUE);
            OGR_Fld_Destroy(field);
        }
        for (const auto& name : fixture.textFields) {
            OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), OFTString);
            OGR_L_CreateField(layer, field, TRUE);
            OGR_Fld_Destroy(field);
        }
        for (const VectorFeature& item : fixture.features) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            if (!item.wkt.empty()) {
                // The parser moves this pointer along the text as it reads; the string itself
                // stays unchanged.
                char* text = const_cast<char*>(item.wkt.c_str());
                OGRGeometryH geometry = nullptr;
                if (OGR_G_CreateFromWkt(&text, nullptr, &geometry) != OGRERR_NONE) {
                    OGR_F_Destroy(feature);
                    GDALClose(dataset);
                    throw std::runtime_error("bad WKT " + item.wkt);
                }
                // The feature owns the geometry from here on, so it is not destroyed separately.
                OGR_F_SetGeometryDirectly(feature, geometry);
            }
            for (std::size_t i = 0; i < item.fieldValues.size(); ++i) {
                // Skipping keeps the field unset, which differs from holding an empty string.
                if (item.fieldValues[i].empty()) continue;
                // OGR converts the text to the field's type, so real fields are given as text too.
                OGR_F_SetFieldString(feature, static_cast<int>(i), item.fieldValues[i].c_str());
            }
            const OGRErr status = OGR_L_CreateFeature(layer, feature);
            // Destroyed before the status is looked at, so both outcomes free it.
            OGR_F_Destroy(feature);
            if (status != OGRERR_NONE) {
                GDALClose(dataset);
                throw std::runtime_error("cannot write a feature to " + path);
            }
        }
    }
    // Closing flushes the file; a reader may open the path only after this.
    GDALClose(dataset);
    return path;
}

std::string WriteGeometries(const std::string& path, const std::vector<std::string>& wkts) {
    VectorLayer layer{"shapes", {}, {}, {}};
    for (const auto& wkt : wkts)
        layer.features.push_back({wkt, {}});
    return WriteVector(path, "GeoJSON", {layer});
}

Overlay* OpenGeometries(const TempDir& folder, const std::vector<std::string>& wkts) {
    // The count runs on across calls, so several overlays in one folder get separate files.
    static int made = 0;
    const std::string path = folder.File("geometries" + std::to_string(++made) + ".geojson");
    WriteGeometries(path, wkts);
    Overlay* overlay = OpenOverlay(path.c_str());
    EXPECT_NE(overlay, nullptr) << path;
    return overlay;
}

}  // namespace tessella::test
