// Every grid of a built layer comes from its own heap and starts zeroed.
#include "layer/build.h"

#include <cstring>
#include <memory>
#include <string>

#include "layer/grid_limits.h"
#include "layer/handle.h"
#include "layer/statistics.h"
#include "platform/failure_note.h"

namespace tessella {

namespace {

// The marker of a missing cell in layers the host builds; NormalizeValues
// skips it and the GeoTIFF export writes it as the band's no-data value.
constexpr float kBuiltNoData = -128.0f;

struct LayerDiscarder {
    void operator()(DiskLayer* layer) const { DiscardLayer(layer); }
};

// Fills a fresh layer; false when any block cannot be had.
bool LayOut(DiskLayer& layer, const char* projection, const double* geoTransform, int32_t width,
            int32_t height, BuildKind kind) {
    if (geoTransform) std::memcpy(layer.geoTransform, geoTransform, sizeof layer.geoTransform);
    layer.height = height;
    layer.width = width;
    if (projection && projection[0]) {
        layer.projectionWkt = CopyTextToHeap(*layer.heap, projection);
        if (!layer.projectionWkt) return false;
    }
    layer.binStride = PaddedStride(width);
    layer.bins = static_cast<uint8_t*>(layer.heap->AllocateZeroed(
        static_cast<std::size_t>(height) * static_cast<std::size_t>(layer.binStride)));
    if (!layer.bins) return false;
    layer.noData = kBuiltNoData;
    if (kind == BuildKind::kFull) return AllocateRows(layer, width, height, true);
    return true;
}

}  // namespace

void StartBuild(LayerHandle& handle, const char* projection, const double* geoTransform,
                int32_t width, int32_t height, BuildKind kind) {
    const GridKind grid = kind == BuildKind::kFull ? GridKind::kValuesAndBins : GridKind::kBinsOnly;
    if (width < 0 || height < 0 || width > INT32_MAX - 3) {
        NoteFailure("cannot build a layer of " + std::to_string(width) + " x " +
                    std::to_string(height) + " cells");
        return;
    }
    if (handle.layer) DestroyLayer(handle.layer);
    handle.layer = nullptr;
    if (!GridFitsInMemory(nullptr, width, height, grid)) return;
    // Owned here until the handle holds it: the heap takes every block that
    // was had, rows that never came included, whatever ends the build.
    std::unique_ptr<DiskLayer, LayerDiscarder> layer(CreateDiskLayer());
    if (!layer || !LayOut(*layer, projection, geoTransform, width, height, kind)) {
        NoteGridOutOfMemory(nullptr, width, height, grid);
        return;
    }
    handle.layer = layer.release();
}

void SetValueRow(DiskLayer& layer, int32_t row, const float* values) {
    if (!layer.rows || !values || row < 0 || row >= layer.height || layer.width <= 0) return;
    std::memcpy(layer.rows[row], values, static_cast<std::size_t>(layer.width) * sizeof(float));
}

void SetBinRow(DiskLayer& layer, int32_t row, const uint8_t* bins) {
    if (!layer.bins || !bins || row < 0 || row >= layer.height || layer.width <= 0) return;
    std::memcpy(layer.bins + static_cast<std::size_t>(row) * layer.binStride, bins,
                static_cast<std::size_t>(layer.width));
}

void CompleteLayer(LayerHandle& handle, bool normalise, const CurrentMask& mask) {
    DiskLayer* layer = handle.layer;
    if (!layer || !layer->rows) {
        NoteFailure(layer ? "the layer has no value grid to complete" : "no layer to complete");
        return;
    }
    if (normalise) NormalizeValues(*layer);
    if (!ComputeStatistics(*layer, mask)) NoteFailure("out of memory for the statistics pass");
    ReleaseHandleBitmap(handle);
}

}  // namespace tessella
