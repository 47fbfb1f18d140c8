// Overlay drawing: one pen per path, the 2-pixel thinning on unrounded pixel
// positions, pixels truncated toward zero.
#include "display/overlay_drawing.h"

#include <new>

#include "platform/bitmap.h"

namespace tessella {

namespace {

// Truncation toward zero when the position fits in int32.
bool ToPixel(double position, int32_t& pixel) {
    if (!(position > -2147483649.0 && position < 2147483648.0)) return false;
    pixel = static_cast<int32_t>(position);
    return true;
}

}  // namespace

void AppendOverlay(OverlayList& list, Overlay* overlay, int32_t colour) {
    if (!overlay) return;
    auto* entry = new (std::nothrow) OverlayListEntry();
    if (!entry) return;
    entry->overlay = overlay;
    entry->colour = colour;
    if (list.tail)
        list.tail->next = entry;
    else
        list.head = entry;
    list.tail = entry;
}

void ClearOverlayList(OverlayList& list) {
    while (OverlayListEntry* entry = list.head) {
        list.head = entry->next;
        delete entry;
    }
    list.tail = nullptr;
}

void DrawPath(LineDrawer& drawer, const OverlayPath& path, const PixelMapping& mapping) {
    if (!path.coords) return;
    const int32_t count = path.count;
    bool started = false;  // a move has placed the current position
    bool pending = false;  // a vertex passed over since the last one drawn to
    int32_t pendingX = 0, pendingY = 0;
    double lastX = 0.0, lastY = 0.0;  // last drawn position, unrounded pixels
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t at = 2 * static_cast<std::size_t>(i);
        const double px = (path.coords[at] - mapping.originX) / mapping.cellX;
        const double py = (path.coords[at + 1] - mapping.originY) / mapping.cellY;
        int32_t ix = 0, iy = 0;
        if (!ToPixel(px, ix) || !ToPixel(py, iy)) {
            // The run so far ends at its last vertex, as a path ends.
            if (pending) drawer.LineTo(pendingX, pendingY);
            started = pending = false;
            continue;
        }
        if (!started) {
            drawer.MoveTo(ix, iy);
            started = true;
            pending = false;
            lastX = px;
            lastY = py;
            continue;
        }
        const double ex = px - lastX, ey = py - lastY;
        if (ex * ex + ey * ey > 4.0 || i == count - 1) {
            drawer.LineTo(ix, iy);
            pending = false;
            lastX = px;
            lastY = py;
        } else {
            pending = true;
            pendingX = ix;
            pendingY = iy;
        }
    }
}

void* CompleteBitmap(BitmapBuilder& builder, const OverlayList& list, double originX,
                     double originY, double cellX, double cellY) {
    const PixelMapping mapping{static_cast<float>(originX), static_cast<float>(originY),
                               static_cast<float>(cellX), static_cast<float>(cellY)};
    void* target = LiveTarget(builder);
    LineTarget lines;
    if (const Bitmap* bitmap = LookupBitmap(target)) {
        lines.pixels = bitmap->pixels;
        lines.width = bitmap->width;
        lines.height = bitmap->height;
        lines.stride = bitmap->stride;
    }
    LineDrawer drawer(lines);
    for (const OverlayListEntry* entry = list.head; entry; entry = entry->next) {
        LoadOverlay(*entry->overlay, nullptr, nullptr);
        if (!target) continue;
        for (const OverlayPath* path = entry->overlay->paths; path; path = path->next) {
            drawer.SetPen(static_cast<uint32_t>(entry->colour));
            DrawPath(drawer, *path, mapping);
        }
    }
    return target;
}

}  // namespace tessella
