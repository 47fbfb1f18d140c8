// The single instances of the engine-wide states. Only the export table
// reaches them; internal operations receive the state they use as arguments.
#pragma once

#include "display/overlay_drawing.h"
#include "geo/transform.h"
#include "io/row_writer.h"
#include "layer/gdal_dataset.h"
#include "layer/mask_record.h"
#include "platform/failure_note.h"

namespace tessella {

struct EngineState {
    // Why the last call that could fail did so (GetLastFailure).
    FailureNote failure;
    CurrentMask mask;
    GdalRegistration gdal;
    // Analysis states.
    TransformState transform;
    // Layer-file states.
    RowWriter rowWriter;
    // Display and overlay states.
    BitmapBuilder bitmapBuilder;
    LiveReport liveReport;
    OverlayList overlayList;
    OverlayRegistry overlays;
};

EngineState& Engine();

}  // namespace tessella
