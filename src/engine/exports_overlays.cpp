// Exports: opening overlays and walking their points and paths.
#include <limits>

#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "overlay/overlay_reader.h"
#include "tessella.h"

using namespace tessella;

namespace {
// Answer for a missing point or vertex, where 0 would pass for a real coordinate. NaN is unequal
// even to itself, so a caller has to test for it with isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The order of the tests matters: path is checked before its fields are read. A path with count 5
// accepts the indices 0 to 4.
bool HasVertex(const OverlayPath* path, int32_t index) {
    return path && path->coords && index >= 0 && index < path->count;
}
}  // namespace

extern "C" {

TESSELLA_API Overlay* OpenOverlay(const char* path) {
    return FailingCall<Overlay*>(Engine().failure, "cannot open the overlay", path, nullptr,
                                 [&]() -> Overlay* {
                                     if (path) return OpenOverlayFile(Engine().overlays, path);
                                     NoteFailure("no path given");
                                     return nullptr;
                                 });
}

TESSELLA_API OverlayPoint* FirstOverlayPoint(Overlay* overlay, const char* valueField,
                                             const char* nameField) {
    // No points is an answer, not a failure: the load failed when it said so.
    OverlayPoint* first = nullptr;
    FailingCallVoid(Engine().failure, "cannot read the overlay", nullptr, [&] {
        if (!overlay) {
            NoteFailure("no overlay given");
            return;
        }
        // The list head is read after the load, not before, because loading is what may fill it.
        // If LoadOverlay throws, the next line is skipped and first stays null.
        LoadOverlay(*overlay, valueField, nameField);
        first = overlay->points;
    });
    return first;
}

// Steps along the linked list that FirstOverlayPoint starts; null marks its end, and passing null
// gives null again. The pointers are the overlay's own nodes, not copies.
TESSELLA_API OverlayPoint* NextOverlayPoint(OverlayPoint* point) {
    return point ? point->next : nullptr;
}

TESSELLA_API double GetOverlayPointX(OverlayPoint* point) {
    return point ? point->x : kNaN;
}

TESSELLA_API double GetOverlayPointY(OverlayPoint* point) {
    return point ? point->y : kNaN;
}

TESSELLA_API double GetOverlayPointData(OverlayPoint* point) {
    return point ? point->value : kNaN;
}

// A null point is passed on as it is to CopyPointName, which takes no buffer size: the caller has
// to provide enough room, for which GetOverlayPointNameLength is the companion.
TESSELLA_API void GetOverlayPointName(OverlayPoint* point, char* name) {
    CopyPointName(point, name);
}

TESSELLA_API int32_t GetOverlayPointNameLength(OverlayPoint* point) {
    return PointNameLength(point);
}

// Loads nothing itself, unlike FirstOverlayPoint: it returns the path list as the overlay holds it
// at that moment.
TESSELLA_API OverlayPath* FirstOverlayPath(Overlay* overlay) {
    return overlay ? overlay->paths : nullptr;
}

TESSELLA_API OverlayPath* NextOverlayPath(OverlayPath* path) {
    return path ? path->next : nullptr;
}

TESSELLA_API int32_t GetOverlayPathCount(OverlayPath* path) {
    return path ? path->count : 0;
}

TESSELLA_API double GetOverlayPathPointX(OverlayPath* path, int32_t index) {
    // Vertices lie as x, y pairs, so vertex 3 has its x at coords[6] and its y at coords[7]. The
    // index is widened before doubling because an index of 1,200,000,000 would give 2,400,000,000,
    // beyond the range of int32_t.
    return HasVertex(path, index) ? path->coords[2 * static_cast<int64_t>(index)] : kNaN;
}

TESSELLA_API double GetOverlayPathPointY(OverlayPath* path, int32_t index) {
    return HasVertex(path, index) ? path->coords[2 * static_cast<int64_t>(index) + 1] : kNaN;
}

}  // extern "C"
