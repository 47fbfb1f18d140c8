// Vector layers copied into /vsimem/ as GeoJSON with full double precision,
// through GDAL's vector translation (which reprojects in the traditional GIS
// axis order, x = longitude, as the engine expects).
#include "maps/vector_copy.h"

#include <algorithm>
#include "maps/gdal_scope.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace tessella::maps {

namespace {

// Opens a vector dataset, picks the layers to draw and translates each into a GeoJSON file of its
// own in GDAL's memory file system. CopyVector resolves the target system and the layers, then has
// CopyOneLayer write them one at a time. The finished copies gather in a local VectorCopy that
// reaches the caller only when all have succeeded; on an earlier return its destructor removes the
// files. Each file has one owner at a time, which is why moving a VectorCopy empties its source.
struct SrsReleaser {
    void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
};
using SrsPtr = std::unique_ptr<void, SrsReleaser>;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The process id and an atomic counter keep the names apart, also when several threads copy at
// once.
std::string NewMemoryPath() {
    static std::atomic<unsigned> counter{0};
    return "/vsimem/tessella_vector_" + std::to_string(getpid()) + "_" + std::to_string(counter++) +
           ".geojson";
}

// Null stands both for an empty text and for one GDAL cannot read; CopyVector tells them apart by
// looking at the text again.
SrsPtr SrsFromWkt(const std::string& wkt) {
    if (wkt.empty()) return nullptr;
    SrsPtr srs(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(srs.get(), wkt.c_str()) != OGRERR_NONE) return nullptr;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// Leaves the axis mapping out of the comparison, so a layer that differs from the target only in
// that setting is not reprojected for nothing.
bool SameSystem(OGRSpatialReferenceH a, OGRSpatialReferenceH b) {
    const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", "CRITERION=EQUIVALENT",
                             nullptr};
    return OSRIsSameEx(a, b, options) != 0;
}

bool CopyOneLayer(GDALDatasetH dataset, OGRLayerH layer, OGRSpatialReferenceH target,
                  const std::string& targetWkt, VectorLayerCopy& result, std::string& error) {
    result.layerName = OGR_L_GetName(layer);
    OGRSpatialReferenceH own = OGR_L_GetSpatialRef(layer);
    result.hadCoordinateSystem = own != nullptr;
    // A layer without a coordinate system of its own is never reprojected: its coordinates are
    // copied as they are and taken to be the picture's.
    result.reprojected = own && target && !SameSystem(own, target);
    result.path = NewMemoryPath();

    CPLStringList arguments;
    arguments.AddString("-f");
    arguments.AddString("GeoJSON");
    // 17 significant digits are enough to read any double back unchanged.
    arguments.AddString("-lco");
    arguments.AddString("SIGNIFICANT_FIGURES=17");
    // The RFC 7946 mode would turn the coordinates into WGS 84 longitude and latitude, whatever
    // the target is.
    arguments.AddString("-lco");
    arguments.AddString("RFC7946=NO");
    // The engine draws points, lines and polygons: multi-part geometries
    // and collections go in as their parts, curves as lines.
    arguments.AddString("-explodecollections");
    arguments.AddString("-nlt");
    arguments.AddString("CONVERT_TO_LINEAR");
    if (result.reprojected) {
        arguments.AddString("-t_srs");
        arguments.AddString(targetWkt.c_str());
    }
    // Names the one source layer to translate; without it all layers of the dataset would be
    // taken.
    arguments.AddString(result.layerName.c_str());
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments.List(), nullptr);
    if (!options) {
        error = "cannot prepare the copy of layer " + Quoted(result.layerName) + QuietGdal::Last();
        return false;
    }
    int usageError = 0;
    GDALDatasetH sources[] = {dataset};
    GDALDatasetH written =
        GDALVectorTranslate(result.path.c_str(), nullptr, 1, sources, options, &usageError);
    GDALVectorTranslateOptionsFree(options);
    // The path is not yet in any VectorCopy, so whatever was written under it has to be removed
    // here.
    if (!written) {
        VSIUnlink(result.path.c_str());
        error = std::string(result.reprojected ? "cannot reproject" : "cannot copy") + " layer " +
                Quoted(result.layerName) + QuietGdal::Last();
        return false;
    }
    // Closing writes out what is still buffered; the file is complete for a reader only after
    // this.
    GDALClose(written);
    return true;
}

}  // namespace

VectorCopy::~VectorCopy() {
    Release();
}

VectorCopy::VectorCopy(VectorCopy&& other) noexcept : layers_(std::move(other.layers_)) {
    other.layers_.clear();
}

VectorCopy& VectorCopy::operator=(VectorCopy&& other) noexcept {
    if (this != &other) {
        // The files held so far must go before the list is replaced, or nothing would remember
        // their paths and they would stay in memory.
        Release();
        layers_ = std::move(other.layers_);
        other.layers_.clear();
    }
    return *this;
}

// Clearing the list makes a second call harmless, so the object can be released and filled again.
void VectorCopy::Release() {
    for (const VectorLayerCopy& layer : layers_)
        VSIUnlink(layer.path.c_str());
    layers_.clear();
}

bool CopyVector(const std::string& source, const std::string& layerName,
                const std::string& targetWkt, VectorCopy& copy, std::string& error) {
    // Done before anything can fail, so each false return leaves the caller's copy empty and not
    // with the layers of an earlier call.
    copy.Release();
    GDALAllRegister();
    // Must outlive the dataset, so it is declared first.
    QuietGdal quiet;
    DatasetPtr dataset(
        GDALOpenEx(source.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!dataset) {
        error = "cannot open " + Quoted(source) + " as a vector dataset" + QuietGdal::Last();
        return false;
    }
    const int count = GDALDatasetGetLayerCount(dataset.get());
    if (count == 0) {
        error = Quoted(source) + " holds no vector layer";
        return false;
    }
    SrsPtr target = SrsFromWkt(targetWkt);
    // An empty text means no reprojection is wanted, but one that cannot be read is an error:
    // going on would draw the layers in the wrong place.
    if (!targetWkt.empty() && !target) {
        error = "the picture's coordinate system is not readable" + QuietGdal::Last();
        return false;
    }

    // These handles belong to the dataset and are valid only while it is open.
    std::vector<OGRLayerH> chosen;
    if (layerName.empty()) {
        for (int i = 0; i < count; ++i)
            chosen.push_back(GDALDatasetGetLayer(dataset.get(), i));
    } else if (OGRLayerH layer = GDALDatasetGetLayerByName(dataset.get(), layerName.c_str())) {
        chosen.push_back(layer);
    } else {
        std::string names;
        for (int i = 0; i < count; ++i)
            names += (i ? ", " : "") + Quoted(OGR_L_GetName(GDALDatasetGetLayer(dataset.get(), i)));
        error =
            "no layer " + Quoted(layerName) + " in " + Quoted(source) + "; its layers: " + names;
        return false;
    }

    // The vertices of GPX routes and tracks come as layers of their own:
    // drawn with every layer, they would bury the lines under markers.
    const bool gpx = EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(dataset.get())), "GPX");
    // Applies only when no layer was named: asking for "track_points" by name still copies it.
    if (gpx && layerName.empty())
        chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                    [](OGRLayerH layer) {
                                        const std::string name = OGR_L_GetName(layer);
                                        return name == "route_points" || name == "track_points";
                                    }),
                     chosen.end());
    VectorCopy made;
    for (OGRLayerH layer : chosen) {
        // A layer without geometries fails the whole call, also when every layer was asked for,
        // and the copies already in `made` go with it.
        if (OGR_L_GetGeomType(layer) == wkbNone) {
            error = "layer " + Quoted(OGR_L_GetName(layer)) + " of " + Quoted(source) +
                    " has no geometries to draw";
            return false;
        }
        VectorLayerCopy result;
        if (!CopyOneLayer(dataset.get(), layer, target.get(), targetWkt, result, error))
            return false;  // `made` removes the copies done so far
        made.layers_.push_back(std::move(result));
    }
    copy = std::move(made);
    return true;
}

}  // namespace tessella::maps
