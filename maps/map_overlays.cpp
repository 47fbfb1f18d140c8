/*
 * Carries vector overlays through two phases around the painting of the rows. PrepareOverlays
 * copies each requested dataset, moves it into cell space if asked, opens its layers in the engine
 * and checks the label fields, so a bad overlay is refused before any row is painted. DrawOverlays
 * later puts those opened layers on the engine's display list, completes the bitmap again and
 * draws the points as markers over the result. The ParsedOverlay items link the phases and must
 * outlive the drawing.
 */
#include "maps/map_overlays.h"

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "maps/gdal_scope.h"

namespace tessella::maps {

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The field names of the first layer of a vector dataset.
std::vector<std::string> FieldNames(const std::string& path) {
    QuietGdal quiet;
    // A dataset that cannot be opened, or has no layer, gives an empty list, which CheckLabelField
    // reports as "none".
    DatasetPtr dataset(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    std::vector<std::string> names;
    OGRLayerH layer = dataset ? GDALDatasetGetLayer(dataset.get(), 0) : nullptr;
    if (!layer) return names;
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i)
        names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
    return names;
}

// A field the labels read must be in every layer that has points.
bool CheckLabelField(const std::string& option, const std::string& field,
                     const std::string& overlayPath, const VectorLayerCopy& layer,
                     std::string& error) {
    // An empty field means the option was not given. Otherwise the name must match exactly, case
    // included, and it is looked up in the copied layer rather than in the user's file.
    if (field.empty()) return true;
    const std::vector<std::string> names = FieldNames(layer.path);
    if (std::find(names.begin(), names.end(), field) != names.end()) return true;
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    error = option + " " + Quoted(field) + ": overlay " + Quoted(overlayPath) + " layer " +
            Quoted(layer.layerName) +
            " has no such field; its fields: " + (list.empty() ? "none" : list);
    return false;
}

// Packs the colour as 0x00BBGGRR: red 0xC0, green 0x40, blue 0 becomes 0x000040C0. Opacity is
// dropped, so the top byte stays zero and the cast to int32_t cannot turn negative.
uint32_t PenColour(const Rgba& c) {
    return static_cast<uint32_t>(c.b) << 16 | static_cast<uint32_t>(c.g) << 8 | c.r;
}

}  // namespace

// Appends one item per request, in request order. On failure the items before the faulty one
// remain in `parsed`, and the caller gives up the picture.
bool PrepareOverlays(const MapRequest& request, const std::string& wkt, const GeoTransform* toCells,
                     std::vector<ParsedOverlay>& parsed, MapReport& report, std::string& error) {
    for (std::size_t i = 0; i < request.overlays.size(); ++i) {
        const OverlayRequest& wanted = request.overlays[i];
        ParsedOverlay item;
        // The default colour goes by position among all overlays, including those with a colour of
        // their own. With five defaults, the sixth overlay (i = 5) gets the first colour again.
        item.colour = wanted.colour ? *wanted.colour : OverlayColourAt(i);
        std::string reason;
        if (!CopyVector(wanted.path, wanted.layer, wkt, item.copy, reason)) {
            error = "--overlay " + Quoted(wanted.path) + ": " + reason;
            return false;
        }
        for (const VectorLayerCopy& layer : item.copy.layers()) {
            // A warning is due only when exactly one side has a coordinate system; when both lack
            // one, nothing is said.
            if (!layer.hadCoordinateSystem && !wkt.empty())
                report.warnings.push_back("overlay " + Quoted(wanted.path) + " layer " +
                                          Quoted(layer.layerName) +
                                          " has no coordinate system; drawn as if in the raster's");
            if (layer.hadCoordinateSystem && wkt.empty())
                report.warnings.push_back("the raster has no coordinate system; overlay " +
                                          Quoted(wanted.path) + " is drawn in its own coordinates");
            // Must come before OpenOverlay, so that the engine loads coordinates already in cells.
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
            const bool points =
                FirstOverlayPoint(
                    overlay,
                    request.labelPriority.empty() ? nullptr : request.labelPriority.c_str(),
                    request.labelField.empty() ? nullptr : request.labelField.c_str()) != nullptr;
            // A layer without points is not checked, so an overlay of lines alone does not fail
            // because of --labels.
            if (points &&
                (!CheckLabelField("--labels", request.labelField, wanted.path, layer, error) ||
                 !CheckLabelField("--label-priority", request.labelPriority, wanted.path, layer,
                                  error)))
                return false;
            item.overlays.push_back(overlay);
        }
        parsed.push_back(std::move(item));
    }
    return true;
}

void DrawOverlays(const MapRequest& request, const std::vector<ParsedOverlay>& overlays,
                  const MapFrame& frame, const PixelArea& area, MapReport& report) {
    std::vector<MarkerPoint> markers;
    for (const ParsedOverlay& item : overlays)
        for (Overlay* overlay : item.overlays) {
            // The list is engine-wide, so the caller keeps an OverlayListScope alive around this
            // call.
            AddOverlay(overlay, static_cast<int32_t>(PenColour(item.colour)));
            for (OverlayPoint* point = FirstOverlayPoint(
                     overlay, nullptr,
                     request.labelField.empty() ? nullptr : request.labelField.c_str());
                 point; point = NextOverlayPoint(point)) {
                // Markers of all overlays are gathered first, so a single DrawMarkers call places
                // every label against the others.
                MarkerPoint marker{GetOverlayPointX(point),
                                   GetOverlayPointY(point),
                                   {},
                                   item.colour,
                                   GetOverlayPointData(point)};
                if (!request.labelField.empty()) {
                    marker.label.assign(static_cast<std::size_t>(GetOverlayPointNameLength(point)),
                                        '\0');
                    GetOverlayPointName(point, marker.label.data());
                    // Cuts the buffer at the first NUL: six bytes holding "Paris" and its
                    // terminator become five characters. An unnamed point thus ends with an empty
                    // label and is not counted as labelled below.
                    marker.label.resize(std::strlen(marker.label.c_str()));
                }
                markers.push_back(std::move(marker));
            }
        }
    if (!overlays.empty()) {
        // The result is not kept, because the caller already owns this bitmap and `area` points at
        // its pixels. Markers come afterwards, so they lie over the lines.
        CompleteBuildBitmap(frame.originX, frame.originY, frame.cellX, frame.cellY);
        std::unique_ptr<TextRenderer> text;
        if (!request.labelField.empty()) {
            // The renderer stays null when no labels are asked for, but is still handed to
            // DrawMarkers when its font is unavailable.
            text = std::make_unique<TextRenderer>(12);
            if (!text->Available())
                report.warnings.push_back(std::string("no font at ") + TextRenderer::FontPath() +
                                          "; points are drawn without labels");
        }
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
