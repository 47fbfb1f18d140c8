// Exports: opening, disposing and reading layers through their handles.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "io/open.h"
#include "io/read_data_layer.h"
#include "layer/disk_layer.h"
#include "layer/handle.h"
#include "layer/layer_access.h"
#include "tessella.h"

using namespace tessella;

namespace {

// Owns a layer until its handle does: whatever ends the opening early (a
// reader's refusal, an exception from GDAL's C++ or from a std::string, a
// handle that cannot be made), the layer and its whole heap go.
struct LayerDiscarder {
    // Goes through DiscardLayer instead of a plain delete, because the layer's heap has to go
    // along with it.
    void operator()(DiskLayer* layer) const { DiscardLayer(layer); }
};
using PendingLayer = std::unique_ptr<DiskLayer, LayerDiscarder>;

// The steps shared by all openings: make an empty layer, let `read` fill it, refuse it if memory
// ran short, then hand it to a new handle. It must run inside a FailingCall, as OpenPath does,
// because it relies on the active note and lets exceptions pass through.
template <typename Reader>
LayerHandle* OpenWith(Reader&& read) {
    PendingLayer layer(CreateDiskLayer());
    if (!layer) {
        NoteFailure("out of memory for a new layer");
        return nullptr;
    }
    // Returns without a reason of its own: what the reader or GDAL noted stands, or else
    // OpenPath's fallback naming the path.
    if (read(*layer) != ReadStatus::kOk) return nullptr;
    // A layer read while GDAL ran short of memory may hold what a failed
    // allocation left (a directory or a block never read): it is refused.
    if (const FailureNote* note = ActiveFailureNote(); note && note->LibraryRanOutOfMemory()) {
        // Building this text can itself throw when memory is short. FailingCall catches that, and
        // the layer is discarded while the stack unwinds.
        NoteFailure(std::string("out of memory while reading the file: ") +
                    note->LibraryOutOfMemoryText());
        return nullptr;
    }
    // The handle is given the bare pointer while `layer` still owns it. Ownership is let go only
    // after the handle is known to exist; releasing earlier would leak the layer when no handle
    // could be made.
    LayerHandle* handle = NewOpenedHandle(layer.get());
    if (!handle) {
        NoteFailure("out of memory for a layer handle");
        return nullptr;
    }
    layer.release();
    return handle;
}

// An opening by path: no path is a failure of its own.
template <typename Reader>
LayerHandle* OpenPath(const char* path, Reader&& read) {
    // The note is cleared on entry and again on success, so an opened layer leaves no reason
    // behind, not even a GDAL message recorded on the way.
    return FailingCall<LayerHandle*>(Engine().failure, "cannot open", path, nullptr, [&] {
        // Checked before `read` runs, because the callers' lambdas pass the same path on to their
        // readers.
        if (!path) {
            NoteFailure("no path given");
            return static_cast<LayerHandle*>(nullptr);
        }
        return OpenWith(read);
    });
}

// The only opening that hands the engine's current mask to its reader; windowed and classified
// openings do not pass it.
LayerHandle* OpenDataBand(const char* path, int32_t band) {
    return OpenPath(path, [&](DiskLayer& layer) {
        return ReadDataLayer(layer, path, band, Engine().gdal, Engine().mask);
    });
}

LayerHandle* OpenClassifiedBand(const char* path, int32_t band) {
    return OpenPath(path, [&](DiskLayer& layer) {
        return ReadClassifiedLayer(layer, path, band, Engine().gdal);
    });
}

// `binned` is passed straight to the reader and is the only difference between the exported window
// openings and their Unbinned twins.
LayerHandle* OpenDataWindow(const char* path, int32_t band, const CellWindow& window, bool binned) {
    return OpenPath(path, [&](DiskLayer& layer) {
        return ReadDataLayerWindow(layer, path, band, Engine().gdal, window, binned);
    });
}

LayerHandle* OpenClassifiedWindow(const char* path, int32_t band, const CellWindow& window) {
    return OpenPath(path, [&](DiskLayer& layer) {
        // Asked before the reader is started. The refusal makes OpenWith discard the layer just
        // created and return null, like any status other than kOk.
        if (RefuseOwnFormatWindow(path)) return ReadStatus::kUnsupported;
        return ReadClassifiedLayerWindow(layer, path, band, Engine().gdal, window);
    });
}

// Folds a null handle and a handle without a layer into one null, so the exports below have a
// single case to deal with.
DiskLayer* LayerOf(LayerHandle* handle) {
    return handle ? handle->layer : nullptr;
}

}  // namespace

extern "C" {

// The openings without a band argument take band 1, so this equals OpenDataLayerBand(path, 1).
TESSELLA_API LayerHandle* OpenDataLayer(const char* path) {
    return OpenDataBand(path, 1);
}

TESSELLA_API LayerHandle* OpenClassifiedLayer(const char* path) {
    return OpenClassifiedBand(path, 1);
}

TESSELLA_API LayerHandle* OpenDataLayerBand(const char* path, int32_t band) {
    return OpenDataBand(path, band);
}

TESSELLA_API LayerHandle* OpenClassifiedLayerBand(const char* path, int32_t band) {
    return OpenClassifiedBand(path, band);
}

TESSELLA_API LayerHandle* OpenDataLayerWindow(const char* path, int32_t column, int32_t row,
                                              int32_t width, int32_t height) {
    // CellWindow is filled by position, so the order column, row, width, height has to match its
    // fields here and in the other window exports.
    return OpenDataWindow(path, 1, CellWindow{column, row, width, height}, true);
}

TESSELLA_API LayerHandle* OpenDataLayerWindowUnbinned(const char* path, int32_t column, int32_t row,
                                                      int32_t width, int32_t height) {
    return OpenDataWindow(path, 1, CellWindow{column, row, width, height}, false);
}

TESSELLA_API LayerHandle* OpenClassifiedLayerWindow(const char* path, int32_t column, int32_t row,
                                                    int32_t width, int32_t height) {
    return OpenClassifiedWindow(path, 1, CellWindow{column, row, width, height});
}

TESSELLA_API LayerHandle* OpenDataLayerBandWindow(const char* path, int32_t band, int32_t column,
                                                  int32_t row, int32_t width, int32_t height) {
    return OpenDataWindow(path, band, CellWindow{column, row, width, height}, true);
}

TESSELLA_API LayerHandle* OpenDataLayerBandWindowUnbinned(const char* path, int32_t band,
                                                          int32_t column, int32_t row,
                                                          int32_t width, int32_t height) {
    return OpenDataWindow(path, band, CellWindow{column, row, width, height}, false);
}

TESSELLA_API LayerHandle* OpenClassifiedLayerBandWindow(const char* path, int32_t band,
                                                        int32_t column, int32_t row, int32_t width,
                                                        int32_t height) {
    return OpenClassifiedWindow(path, band, CellWindow{column, row, width, height});
}

// GuardVoid does not touch the failure note, so the reason of an earlier failed call can still be
// read after the layer is disposed of.
TESSELLA_API void LayerDispose(LayerHandle* handle) {
    GuardVoid([&] { DisposeHandle(handle); });
}

TESSELLA_API void GetLayerSize(LayerHandle* handle, int32_t* width, int32_t* height) {
    GuardVoid([&] { ReportLayerSize(LayerOf(handle), width, height); });
}

// This and the other row and grid copies report nothing back: an exception is swallowed and leaves
// no reason, and the destination may then be incomplete.
TESSELLA_API void LayerReadRow(LayerHandle* handle, int32_t row, float* destination) {
    GuardVoid([&] { CopyValueRow(LayerOf(handle), row, destination); });
}

// Does the same as LayerReadRow; a change to one belongs in both.
TESSELLA_API void LayerGetFloatRow(LayerHandle* handle, int32_t row, float* destination) {
    GuardVoid([&] { CopyValueRow(LayerOf(handle), row, destination); });
}

// Passes on the list of `count` column indices, where the plain row exports pass only a row.
TESSELLA_API void LayerGetScaledFloatRow(LayerHandle* handle, int32_t row, float* destination,
                                         const int32_t* columns, int32_t count) {
    GuardVoid([&] { PickValueRow(LayerOf(handle), row, destination, columns, count); });
}

TESSELLA_API void LayerGetByteRow(LayerHandle* handle, int32_t row, uint8_t* destination) {
    GuardVoid([&] { CopyBinRow(LayerOf(handle), row, destination); });
}

TESSELLA_API void LayerGetFloatGrid(LayerHandle* handle, float* destination) {
    GuardVoid([&] { CopyValueGrid(LayerOf(handle), destination); });
}

TESSELLA_API void LayerGetByteGrid(LayerHandle* handle, uint8_t* destination) {
    GuardVoid([&] { CopyBinGrid(LayerOf(handle), destination); });
}

TESSELLA_API float LayerGetNoData(LayerHandle* handle) {
    DiskLayer* layer = LayerOf(handle);
    // -1 stands for "no layer", but a layer can also have -1 as its no-data value, so the answer
    // alone does not tell the two apart.
    return layer ? layer->noData : -1.0f;
}

TESSELLA_API void LayerSetNoData(LayerHandle* handle, float value) {
    // Only the stored number changes: no cell is rewritten, and the minimum and maximum are not
    // worked out again.
    if (DiskLayer* layer = LayerOf(handle)) layer->noData = value;
}

TESSELLA_API void LayerSetType(LayerHandle* handle, int32_t type) {
    // The type is kept on the handle, not on the layer, so it is set even when the handle has no
    // layer.
    if (handle) handle->layerType = type;
}

TESSELLA_API void GetLayerAffineTransform(LayerHandle* handle, double* transform) {
    GuardVoid([&] { ReportTransform(LayerOf(handle), transform); });
}

TESSELLA_API void SetLayerAffineTransform(LayerHandle* handle, const double* transform) {
    DiskLayer* layer = LayerOf(handle);
    // Reads exactly six doubles and copies them, so the host may reuse its array afterwards. A
    // null array leaves the old transform in place.
    if (layer && transform) std::memcpy(layer->geoTransform, transform, sizeof(double) * 6);
}

// No buffer size is passed, so the host has to bring enough room; GetLayerProjectionLength is the
// call to ask first.
TESSELLA_API void GetLayerProjection(LayerHandle* handle, char* text) {
    GuardVoid([&] { CopyProjection(LayerOf(handle), text); });
}

TESSELLA_API int32_t GetLayerProjectionLength(LayerHandle* handle) {
    // An exception answers 1, not 0, so a zero length is never the sign of one.
    return Guard<int32_t>(1, [&] { return ProjectionLength(LayerOf(handle)); });
}

// Reports the range stored in the layer without scanning cells. The return value is needed to tell
// a missing layer, reported as 0 to 0 with result 0, from a layer whose real range is 0 to 0,
// which gives 1. Either pointer may be null.
TESSELLA_API int32_t GetLayerValueRange(LayerHandle* handle, float* minValue, float* maxValue) {
    DiskLayer* layer = LayerOf(handle);
    if (minValue) *minValue = layer ? layer->minValue : 0.0f;
    if (maxValue) *maxValue = layer ? layer->maxValue : 0.0f;
    return layer ? 1 : 0;
}

}  // extern "C"
