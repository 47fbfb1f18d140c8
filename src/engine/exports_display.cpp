// Exports: the display bitmap under construction, the live values and the
// overlay display list.
#include "display/bitmap_builder.h"
#include "display/live_report.h"
#include "display/overlay_drawing.h"
#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "platform/bitmap.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

TESSELLA_API void StartBuildClassifiedBitmap(int32_t width, int32_t height) {
    FailingCallVoid(Engine().failure, "cannot make the bitmap", nullptr,
                    [&] { StartBitmap(Engine().bitmapBuilder, width, height); });
}

TESSELLA_API void SetGrayScaleColors(const uint32_t* colours) {
    SetPalette(Engine().bitmapBuilder, colours);
}

// The live values and class range come from engine state, not from the arguments, and are handed
// over as they stand at this row. Set them before the first row that should show them.
TESSELLA_API void AddClassifiedBitmapRow(const uint8_t* bins, const int32_t* colourTable,
                                         const uint8_t* maskRow, const float* liveRow,
                                         const uint8_t* classRow) {
    GuardVoid([&] {
        AddClassifiedRow(Engine().bitmapBuilder, Engine().liveReport, bins, colourTable, maskRow,
                         liveRow, classRow);
    });
}

TESSELLA_API void AddGrayBitmapRow(const float* values, const uint8_t* maskRow,
                                   const float* liveRow, const uint8_t* classRow) {
    GuardVoid([&] {
        AddGrayRow(Engine().bitmapBuilder, Engine().liveReport, values, maskRow, liveRow, classRow);
    });
}

TESSELLA_API int32_t DisposeLayerBitmap(void* bitmap) {
    return Guard<int32_t>(0, [&] { return DeleteBitmap(bitmap) ? 1 : 0; });
}

// The set belongs to the engine, so the handle plays no part. Replacing with 3 and then adding 5
// gives the set 3, 5; adding without replacing first extends whatever set was there.
TESSELLA_API void LayerLiveReport(LayerHandle* /*handle*/, float value) {
    ReplaceLiveValues(Engine().liveReport, value);
}

TESSELLA_API void LayerLiveReportAddItem(float value) {
    AddLiveValue(Engine().liveReport, value);
}

// A low bound of 0 switches the filter off whatever the high bound is, so 0 to 5 lets every class
// through, while 1 to 5 tests the class byte.
TESSELLA_API void LayerLiveClassRange(LayerHandle* /*handle*/, int32_t low, int32_t high) {
    SetLiveClassRange(Engine().liveReport, low, high);
}

// The list keeps the bare pointer, so the overlay must stay alive while it is listed. Adding it
// twice makes two entries, and the later colour is drawn on top.
TESSELLA_API void AddOverlay(Overlay* overlay, int32_t colour) {
    AppendOverlay(Engine().overlayList, overlay, colour);
}

// Frees the list entries but not the overlays. Completing a bitmap leaves the list as it is, so
// without this call the next bitmap gets the same overlays.
TESSELLA_API void ClearOverlays(void) {
    ClearOverlayList(Engine().overlayList);
}

TESSELLA_API void* CompleteBuildBitmap(double originX, double originY, double cellX, double cellY) {
    return FailingCall<void*>(
        Engine().failure, "no bitmap under construction", nullptr, nullptr, [&] {
            // Overlays are drawn over the pixels already there. With originX 100 and cellX 0.5, a
            // vertex at x 103 lands on pixel column 6.
            return CompleteBitmap(Engine().bitmapBuilder, Engine().overlayList, originX, originY,
                                  cellX, cellY);
        });
}

TESSELLA_API const uint8_t* GetBitmapPixels(void* bitmap, int32_t* width, int32_t* height,
                                            int32_t* stride) {
    return Guard<const uint8_t*>(nullptr,
                                 [&] { return BitmapPixels(bitmap, width, height, stride); });
}

}  // extern "C"
