// Exports: the streaming row writer, one engine-wide save at a time.
#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "io/row_writer.h"
#include "tessella.h"

using namespace tessella;

namespace {

// Runs after FailingCall has returned, so the note already holds its final reason, fallback
// included. The text is handed to the writer because the next wrapped call, such as adding a row,
// clears the note.
uint8_t Started(uint8_t started) {
    if (!started) KeepStartFailure(Engine().rowWriter, Engine().failure.Text());
    return started;
}

}  // namespace

extern "C" {

// Starts the save that the row, complete and abandon exports below carry on. They take no handle:
// all work on the engine's one row writer, so the order of calls is start, rows, then complete or
// abandon.
TESSELLA_API uint8_t LayerStartFloatSave(int32_t kind, const char* path, const char* projection,
                                         const double* geoTransform, int32_t cols, int32_t rows,
                                         float noData) {
    const RowSaveTarget target{kind, path, projection, geoTransform, cols, rows};
    return Started(FailingCall<uint8_t>(Engine().failure, "cannot start saving", path, 0, [&] {
        return StartFloatSave(Engine().rowWriter, Engine().gdal, target, noData) ? 1 : 0;
    }));
}

TESSELLA_API uint8_t LayerStartClassifiedSave(int32_t kind, const char* path,
                                              const char* projection, const double* geoTransform,
                                              int32_t cols, int32_t rows, int32_t noData) {
    // Same target as the float save; the no-data value is a whole number here.
    const RowSaveTarget target{kind, path, projection, geoTransform, cols, rows};
    return Started(FailingCall<uint8_t>(Engine().failure, "cannot start saving", path, 0, [&] {
        return StartClassifiedSave(Engine().rowWriter, Engine().gdal, target, noData) ? 1 : 0;
    }));
}

// Returns nothing, so a failed row shows only through GetLastFailure. The host has to ask before
// its next wrapped call, which starts by clearing the note.
TESSELLA_API void LayerSaveAddFloatRow(int32_t row, int32_t count, const float* values) {
    FailingCallVoid(Engine().failure, "cannot save a row", nullptr,
                    [&] { AddFloatRow(Engine().rowWriter, row, count, values); });
}

TESSELLA_API void LayerSaveAddIntRow(int32_t row, int32_t count, const int32_t* values) {
    FailingCallVoid(Engine().failure, "cannot save a row", nullptr,
                    [&] { AddIntRow(Engine().rowWriter, row, count, values); });
}

// With no result to test, the save counts as failed when CompleteSave notes a reason or throws;
// otherwise the note ends up empty.
TESSELLA_API void LayerSaveComplete(void) {
    FailingCallVoid(Engine().failure, "cannot complete the save", nullptr,
                    [&] { CompleteSave(Engine().rowWriter); });
}

// Wrapped like the other steps, so it clears the note first: a host that wants the reason for
// giving up reads it before abandoning.
TESSELLA_API void LayerSaveAbandon(void) {
    FailingCallVoid(Engine().failure, "cannot abandon the save", nullptr,
                    [&] { AbandonSave(Engine().rowWriter); });
}

}  // extern "C"
