// The single instances of the engine-wide states. Only the export table
// reaches them; internal operations receive the state they use as arguments.
#pragma once

#include "display/overlay_drawing.h"
#include "geo/transform.h"
#include "io/gdal_dataset.h"
#include "io/row_writer.h"
#include "layer/mask_record.h"
#include "platform/failure_note.h"

#include <new>

namespace tessella {

// A state built with the engine and never destroyed. GDAL and PROJ objects
// must not be destroyed at exit: PROJ frees its own static data before the
// engine's destructors run, and destroying a spatial reference then reads
// freed memory. What the state holds stays reachable from here, so it is no
// leak either.
template <typename State>
class Undestroyed {
  public:
    Undestroyed() { new (storage_) State(); }
    Undestroyed(const Undestroyed&) = delete;
    Undestroyed& operator=(const Undestroyed&) = delete;
    State& operator*() { return *std::launder(reinterpret_cast<State*>(storage_)); }

  private:
    alignas(State) unsigned char storage_[sizeof(State)];
};

struct EngineState {
    // Why the last call that could fail did so (GetLastFailure).
    FailureNote failure;
    CurrentMask mask;
    GdalRegistration gdal;
    // Analysis states.
    Undestroyed<TransformState> transform;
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
