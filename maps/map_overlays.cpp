/*
 * Puts vector overlays (points, lines, polygons) and their labels on a painted map.
 * CheckLabelFields looks at the sources alone, to refuse a label field that a labelled layer
 * lacks. PrepareOverlays turns each request into a ParsedOverlay: a copy of the source made for
 * the raster's system, moved into cell coordinates when asked, plus one opened overlay per copied
 * layer. DrawOverlays takes that list, hands over all the overlays, completes the bitmap once, and
 * then draws the markers and labels of all layers together. Failures come back as false with a
 * message naming the option; lesser troubles become warnings in the report.
 */
#include "maps/map_overlays.h"

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include "maps/gdal_scope.h"

namespace tessella::maps {

namespace {

// OGR_L_GetNextFeature hands the feature to its caller, who must destroy it. The geometry from
// OGR_F_GetGeometryRef still belongs to the feature and dies with it, so it is not freed
// separately.
struct FeatureCloser {
    void operator()(OGRFeatureH feature) const { OGR_F_Destroy(feature); }
};
using FeaturePtr = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureCloser>;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Points and polygons carry labels; lines do not.
bool LabelledType(OGRwkbGeometryType type) {
    // Flattening drops the Z and M variants, so a 3D point counts as a point. A geometry
    // collection falls to the default and carries no label.
    switch (wkbFlatten(type)) {
        case wkbPoint:
        case wkbMultiPoint:
        case wkbPolygon:
        case wkbMultiPolygon:
            return true;
        default:
            return false;
    }
}

// Whether any feature of the layer would carry a label: its declared type
// tells, unless it mixes types.
bool HasLabelledFeatures(OGRLayerH layer) {
    const OGRwkbGeometryType declared = wkbFlatten(OGR_L_GetGeomType(layer));
    // A declared type settles the matter without reading a feature. Layers declared unknown or as
    // collections are scanned until the first labelled feature; one holding only lines is read to
    // its end, and an empty one gives false.
    if (declared != wkbUnknown && declared != wkbGeometryCollection) return LabelledType(declared);
    OGR_L_ResetReading(layer);
    bool labelled = false;
    while (!labelled) {
        FeaturePtr feature(OGR_L_GetNextFeature(layer));
        if (!feature) break;
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
        labelled = geometry && LabelledType(OGR_G_GetGeometryType(geometry));
    }
    // Leaves the layer at its start again, as the scan may have stopped midway.
    OGR_L_ResetReading(layer);
    return labelled;
}

std::vector<std::string> FieldNames(OGRLayerH layer) {
    std::vector<std::string> names;
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i)
        names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
    return names;
}

// A field the labels read must be in every layer whose features carry
// labels. Field names are matched as OGR matches them, without regard to
// case.
bool CheckLabelField(const std::string& option, const std::string& field,
                     const std::string& overlayPath, OGRLayerH layer, std::string& error) {
    // An empty name means the option was not given, which is how a request without a label
    // priority passes.
    if (field.empty()) return true;
    const std::vector<std::string> names = FieldNames(layer);
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& name) { return EQUAL(name.c_str(), field.c_str()); }))
        return true;
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    // For example: --labels 'nom': overlay 'towns.shp' layer 'towns' has no such field; its
    // fields: name, pop
    error = option + " " + Quoted(field) + ": overlay " + Quoted(overlayPath) + " layer " +
            Quoted(OGR_L_GetName(layer)) +
            " has no such field; its fields: " + (list.empty() ? "none" : list);
    return false;
}

// The labels of a copied layer's polygons, each at a point inside its
// polygon (a polygon's centre may lie outside it), with no marker.
void AddPolygonLabels(const MapRequest& request, const std::string& path, const Rgba& colour,
                      std::vector<MarkerPoint>& labels) {
    QuietGdal quiet;
    DatasetPtr dataset(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    // This is the copied file that PrepareOverlays may have moved into cells, so the label points
    // come out in the same coordinates as the drawn overlay.
    OGRLayerH layer = dataset ? GDALDatasetGetLayer(dataset.get(), 0) : nullptr;
    if (!layer) return;
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    const int nameField = OGR_FD_GetFieldIndex(definition, request.labelField.c_str());
    const int priorityField = request.labelPriority.empty()
                                  ? -1
                                  : OGR_FD_GetFieldIndex(definition, request.labelPriority.c_str());
    if (nameField < 0) return;
    OGR_L_ResetReading(layer);
    while (FeaturePtr feature{OGR_L_GetNextFeature(layer)}) {
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
        const OGRwkbGeometryType type =
            geometry ? wkbFlatten(OGR_G_GetGeometryType(geometry)) : wkbUnknown;
        // A feature without geometry gets wkbUnknown above and is skipped here before
        // OGR_G_IsEmpty could be handed a null.
        if ((type != wkbPolygon && type != wkbMultiPolygon) || OGR_G_IsEmpty(geometry)) continue;
        const char* name = OGR_F_GetFieldAsString(feature.get(), nameField);
        if (!name || !*name) continue;
        // Unlike the feature's own geometry, this point is a new one owned here. It is destroyed
        // below once its coordinates are read; a null result just leaves the polygon without a
        // label.
        OGRGeometryH inside = OGR_G_PointOnSurface(geometry);
        if (!inside) continue;
        MarkerPoint label{
            OGR_G_GetX(inside, 0), OGR_G_GetY(inside, 0), name, colour,
            priorityField < 0 ? 0.0 : OGR_F_GetFieldAsDouble(feature.get(), priorityField)};
        OGR_G_DestroyGeometry(inside);
        label.marker = false;
        labels.push_back(std::move(label));
    }
}

// Packs the colour as 0x00BBGGRR and drops the opacity: r 0x00, g 0x40, b 0xC0 gives 0xC04000. The
// top byte stays zero, so the cast to int32_t in DrawOverlays cannot turn negative.
uint32_t PenColour(const Rgba& c) {
    return static_cast<uint32_t>(c.b) << 16 | static_cast<uint32_t>(c.g) << 8 | c.r;
}

}  // namespace

// The colours repeat after the fifth: index 7 gives 7 % 5 = 2, the third one. The index is the
// overlay's place in the request, so an overlay with a colour of its own still uses up its turn.
Rgba OverlayColourAt(std::size_t index) {
    static const Rgba kColours[] = {{0xC0, 0x00, 0x00, 255},
                                    {0x00, 0x40, 0xC0, 255},
                                    {0x00, 0x80, 0x00, 255},
                                    {0x80, 0x00, 0x80, 255},
                                    {0x00, 0x00, 0x00, 255}};
    return kColours[index % (sizeof kColours / sizeof kColours[0])];
}

bool CheckLabelFields(const MapRequest& request, std::string& error) {
    if (request.labelField.empty()) return true;
    for (const OverlayRequest& wanted : request.overlays) {
        QuietGdal quiet;
        DatasetPtr dataset(GDALOpenEx(wanted.path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                      nullptr, nullptr, nullptr));
        if (!dataset) continue;  // the drawing says why it cannot be read
        for (int i = 0; i < GDALDatasetGetLayerCount(dataset.get()); ++i) {
            OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), i);
            // Layer names must match exactly, case included, unlike field names. With no layer
            // named, each layer of the source is checked.
            if (!wanted.layer.empty() && wanted.layer != OGR_L_GetName(layer)) continue;
            if (!HasLabelledFeatures(layer)) continue;
            if (!CheckLabelField("--labels", request.labelField, wanted.path, layer, error) ||
                !CheckLabelField("--label-priority", request.labelPriority, wanted.path, layer,
                                 error))
                return false;
        }
    }
    return true;
}

// Stops at the first failure: `parsed` then holds the overlays before the failing one, and
// warnings already added stay in the report. With `toCells` null the copies keep the coordinates
// CopyVector gave them.
bool PrepareOverlays(const MapRequest& request, const std::string& wkt, const GeoTransform* toCells,
                     std::vector<ParsedOverlay>& parsed, MapReport& report, std::string& error) {
    for (std::size_t i = 0; i < request.overlays.size(); ++i) {
        const OverlayRequest& wanted = request.overlays[i];
        ParsedOverlay item;
        item.colour = wanted.colour ? *wanted.colour : OverlayColourAt(i);
        std::string reason;
        if (!CopyVector(wanted.path, wanted.layer, wkt, item.copy, reason)) {
            error = "--overlay " + Quoted(wanted.path) + ": " + reason;
            return false;
        }
        for (const VectorLayerCopy& layer : item.copy.layers()) {
            // The two warnings exclude each other; when both the layer and the raster have a
            // system, or both lack one, neither is given.
            if (!layer.hadCoordinateSystem && !wkt.empty())
                report.warnings.push_back("overlay " + Quoted(wanted.path) + " layer " +
                                          Quoted(layer.layerName) +
                                          " has no coordinate system; drawn as if in the raster's");
            if (layer.hadCoordinateSystem && wkt.empty())
                report.warnings.push_back("the raster has no coordinate system; overlay " +
                                          Quoted(wanted.path) + " is drawn in its own coordinates");
            // Must come before OpenOverlay, which reads the same file; moved later, the overlay
            // would be loaded with its old coordinates.
            if (toCells && !MoveIntoCells(layer.path, *toCells, reason)) {
                error = "--overlay " + Quoted(wanted.path) + ": " + reason;
                return false;
            }
            Overlay* overlay = OpenOverlay(layer.path.c_str());
            if (!overlay) {
                error = "--overlay " + Quoted(wanted.path) + ": cannot read layer " +
                        Quoted(layer.layerName);
                return false;
            }
            // The first load fixes the names and values: load with the
            // label and priority fields now, before the drawing loads it
            // without.
            FirstOverlayPoint(
                overlay, request.labelPriority.empty() ? nullptr : request.labelPriority.c_str(),
                request.labelField.empty() ? nullptr : request.labelField.c_str());
            // One overlay per copied layer, in the order of copy.layers(). DrawOverlays relies on
            // this when it uses one index for both lists.
            item.overlays.push_back(overlay);
        }
        parsed.push_back(std::move(item));
    }
    return true;
}

void DrawOverlays(const MapRequest& request, const std::vector<ParsedOverlay>& overlays,
                  const MapFrame& frame, const PixelArea& area, MapReport& report) {
    // Collected over all overlays before anything is labelled, so labels from different overlays
    // compete for room in a single DrawMarkers call.
    std::vector<MarkerPoint> markers;
    for (const ParsedOverlay& item : overlays)
        for (std::size_t layer = 0; layer < item.overlays.size(); ++layer) {
            Overlay* overlay = item.overlays[layer];
            AddOverlay(overlay, static_cast<int32_t>(PenColour(item.colour)));
            if (!request.labelField.empty())
                AddPolygonLabels(request, item.copy.layers()[layer].path, item.colour, markers);
            // The priority field is passed as null here, yet GetOverlayPointData still gives the
            // priorities, because the load in PrepareOverlays fixed them.
            for (OverlayPoint* point = FirstOverlayPoint(
                     overlay, nullptr,
                     request.labelField.empty() ? nullptr : request.labelField.c_str());
                 point; point = NextOverlayPoint(point)) {
                MarkerPoint marker{GetOverlayPointX(point),
                                   GetOverlayPointY(point),
                                   {},
                                   item.colour,
                                   GetOverlayPointData(point)};
                if (!request.labelField.empty()) {
                    marker.label.assign(static_cast<std::size_t>(GetOverlayPointNameLength(point)),
                                        '\0');
                    GetOverlayPointName(point, marker.label.data());
                    // Cuts the buffer at its first zero byte. Zero bytes left in would count as
                    // text, and a point without a name would then be counted as labelled below.
                    marker.label.resize(std::strlen(marker.label.c_str()));
                }
                markers.push_back(std::move(marker));
            }
        }
    if (!overlays.empty()) {
        // Called once, after the last AddOverlay, and before DrawMarkers so that markers and
        // labels lie over the lines and areas. It is needed even when no overlay has points.
        CompleteBuildBitmap(frame.originX, frame.originY, frame.cellX, frame.cellY);
        std::unique_ptr<TextRenderer> text;
        if (!request.labelField.empty()) {
            text = std::make_unique<TextRenderer>(12);
            if (!text->Available())
                report.warnings.push_back(std::string("no font at ") + TextRenderer::FontPath() +
                                          "; points are drawn without labels");
        }
        // Counts only markers with a name, to give the warning its total: of 10 markers with 7
        // names and 2 labels unplaced, it says "2 of 7 labels left out".
        std::size_t labelled = 0;
        for (const MarkerPoint& marker : markers)
            labelled += !marker.label.empty();
        const std::size_t leftOut = DrawMarkers(area, frame, markers, text.get());
        if (leftOut > 0)
            report.warnings.push_back(std::to_string(leftOut) + " of " + std::to_string(labelled) +
                                      " labels left out: they would overlap others or run off "
                                      "the picture");
    }
}

}  // namespace tessella::maps
