/*
 * Looks into a vector dataset through OGR and returns what it finds as plain strings.
 * ReadVectorLayers opens the dataset, picks a layer, notes its fields and closes the dataset
 * again, so HasField and ListNames work on the result with no GDAL handle left open.
 */
#include "overlay/vector_layers.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

namespace tessella::cli {

VectorLayers ReadVectorLayers(const std::string& path, const std::string& layer) {
    GDALAllRegister();
    VectorLayers found;
    // Keeps GDAL from printing its own message while still recording it, so the caller can report
    // it once in its own words.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr,
                   nullptr, nullptr);
    if (!dataset) found.gdalMessage = CPLGetLastErrorMsg();
    CPLPopErrorHandler();
    if (!dataset) return found;
    found.opened = true;
    const int count = GDALDatasetGetLayerCount(dataset);
    for (int i = 0; i < count; ++i)
        found.layers.emplace_back(OGR_L_GetName(GDALDatasetGetLayer(dataset, i)));
    OGRLayerH chosen = nullptr;
    if (!layer.empty())
        chosen = GDALDatasetGetLayerByName(dataset, layer.c_str());
    else {
        chosen = GDALDatasetGetLayerByName(dataset, "arc");
        if (!chosen && count > 0) chosen = GDALDatasetGetLayer(dataset, 0);
    }
    // An unknown layer name leaves read and fields empty while opened is true, which is how the
    // caller tells it from a failed opening.
    if (chosen) {
        found.read = OGR_L_GetName(chosen);
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(chosen);
        for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i)
            found.fields.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
    }
    GDALClose(dataset);
    return found;
}

bool HasField(const VectorLayers& layers, const std::string& name) {
    for (const std::string& field : layers.fields)
        if (EQUAL(field.c_str(), name.c_str())) return true;
    return false;
}

std::string ListNames(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "'" : ", '") + name + "'";
    return text;
}

}  // namespace tessella::cli
