#include "maps/map_overlays.h"

#include <cstring>
#include <memory>

namespace tessella::maps {

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

uint32_t PenColour(const Rgba& c) {
    return static_cast<uint32_t>(c.b) << 16 | static_cast<uint32_t>(c.g) << 8 | c.r;
}

}  // namespace

bool PrepareOverlays(const MapRequest& request, const std::string& wkt,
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
            if (!layer.hadCoordinateSystem && !wkt.empty())
                report.warnings.push_back("overlay " + Quoted(wanted.path) + " layer " +
                                          Quoted(layer.layerName) +
                                          " has no coordinate system; drawn as if in the raster's");
            if (layer.hadCoordinateSystem && wkt.empty())
                report.warnings.push_back("the raster has no coordinate system; overlay " +
                                          Quoted(wanted.path) + " is drawn in its own coordinates");
            Overlay* overlay = OpenOverlay(layer.path.c_str());
            if (!overlay) {
                error = "--overlay " + Quoted(wanted.path) + ": cannot read layer " +
                        Quoted(layer.layerName);
                return false;
            }
            // The first load fixes the names: load with the label field now,
            // before the drawing loads it without.
            FirstOverlayPoint(overlay, nullptr,
                              request.labelField.empty() ? nullptr : request.labelField.c_str());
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
            AddOverlay(overlay, static_cast<int32_t>(PenColour(item.colour)));
            for (OverlayPoint* point = FirstOverlayPoint(
                     overlay, nullptr,
                     request.labelField.empty() ? nullptr : request.labelField.c_str());
                 point; point = NextOverlayPoint(point)) {
                MarkerPoint marker{
                    GetOverlayPointX(point), GetOverlayPointY(point), {}, item.colour};
                if (!request.labelField.empty()) {
                    marker.label.assign(static_cast<std::size_t>(GetOverlayPointNameLength(point)),
                                        '\0');
                    GetOverlayPointName(point, marker.label.data());
                    marker.label.resize(std::strlen(marker.label.c_str()));
                }
                markers.push_back(std::move(marker));
            }
        }
    if (!overlays.empty()) {
        CompleteBuildBitmap(frame.originX, frame.originY, frame.cellX, frame.cellY);
        std::unique_ptr<TextRenderer> text;
        if (!request.labelField.empty()) {
            text = std::make_unique<TextRenderer>(12);
            if (!text->Available())
                report.warnings.push_back(std::string("no font at ") + TextRenderer::FontPath() +
                                          "; points are drawn without labels");
        }
        DrawMarkers(area, frame, markers, text.get());
    }
}

}  // namespace tessella::maps
