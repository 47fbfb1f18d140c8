// The display list of overlays and their drawing onto the bitmap under
// construction when it is completed: each path a one-pixel polyline in its
// entry's colour, map coordinates turned into pixels by an origin and a pixel
// size, vertices closer than 2 pixels to the last one drawn passed over.
#pragma once

#include <cstdint>

#include "display/bitmap_builder.h"
#include "overlay/overlay_reader.h"
#include "platform/line_drawer.h"

namespace tessella {

struct OverlayListEntry {
    OverlayListEntry* next = nullptr;
    Overlay* overlay = nullptr;  // not owned
    int32_t colour = 0;          // 0x00BBGGRR
};

struct OverlayList {
    OverlayListEntry* head = nullptr;
    OverlayListEntry* tail = nullptr;
};

// Map position of the bitmap's top-left pixel corner and the map extent of one
// pixel (cellY negative when map y grows upwards).
struct PixelMapping {
    double originX = 0.0;
    double originY = 0.0;
    double cellX = 1.0;
    double cellY = 1.0;
};

// A null overlay is not added: there would be nothing to draw.
void AppendOverlay(OverlayList& list, Overlay* overlay, int32_t colour);
void ClearOverlayList(OverlayList& list);

// Draws one path with the drawer's current pen. Vertices whose pixel position
// is not finite or does not fit in 32 bits are left out, and the path resumes
// with a move at the next vertex that fits, so no line is drawn towards a
// position that cannot be placed.
void DrawPath(LineDrawer& drawer, const OverlayPath& path, const PixelMapping& mapping);

// Draws every overlay on the list (loading each on first use, without field
// names) onto the live target and returns it; null without one, the overlays
// being loaded all the same. The four numbers are taken in single precision.
void* CompleteBitmap(BitmapBuilder& builder, const OverlayList& list, double originX,
                     double originY, double cellX, double cellY);

}  // namespace tessella
