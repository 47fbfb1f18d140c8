// Layer accessors: plain copies, so nothing outside keeps a pointer into a
// layer's heap.
#include "layer/layer_access.h"

#include <cstring>
#include <limits>

#include "platform/row_bands.h"
#include "platform/stream_copy.h"

namespace tessella {

namespace {
// Guards the row pointer only; callers check the width or the columns themselves.
bool HasValueRow(const DiskLayer* layer, int32_t row) {
    return layer && layer->rows && row >= 0 && row < layer->height;
}
}  // namespace

// Either out pointer may be null, so one size can be asked for alone.
void ReportLayerSize(const DiskLayer* layer, int32_t* width, int32_t* height) {
    if (width) *width = layer ? layer->width : 100;
    if (height) *height = layer ? layer->height : 100;
}

void CopyValueRow(const DiskLayer* layer, int32_t row, float* destination) {
    if (!destination || !HasValueRow(layer, row) || layer->width <= 0) return;
    std::memcpy(destination, layer->rows[row], static_cast<std::size_t>(layer->width) * 4);
}

void PickValueRow(const DiskLayer* layer, int32_t row, float* destination, const int32_t* columns,
                  int32_t count) {
    if (!destination || !columns || count <= 0 || !HasValueRow(layer, row)) return;
    const float* values = layer->rows[row];
    const float noData = layer->noData;
    // Unsigned, so that one comparison rejects both ends: column -1 becomes 4294967295, which is
    // not below any int32 width.
    const uint32_t width = static_cast<uint32_t>(layer->width);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = columns[i];
        // -1 and every other column outside the row give NaN.
        const float v = static_cast<uint32_t>(k) < width ? values[k] : nan;
        // A NaN noData never compares equal, but cells holding it are NaN already and come out the
        // same.
        destination[i] = v == noData ? nan : v;
    }
}

void CopyBinRow(DiskLayer* layer, int32_t row, uint8_t* destination) {
    if (!layer || !destination) return;
    int32_t width = 0, height = 0, stride = 0;
    const uint8_t* bins = layer->GetBins(&width, &height, &stride);
    if (!bins || row < 0 || row >= height || width <= 0) return;
    // Steps by the stride but copies only the width: at width 5 and stride 8, row 2 starts at byte
    // 16 and 5 bytes are taken.
    std::memcpy(destination, bins + static_cast<std::size_t>(row) * stride,
                static_cast<std::size_t>(width));
}

namespace {

// Whole grids far larger than the caches go out with streaming stores (the
// host's fresh array is not read before it is written), and in bands on a
// few cores: one core alone cannot draw the memory bandwidth a plain copy of
// one contiguous block gets, the rows being separate blocks.
constexpr int32_t kCopyBands = 4;
// 64 MiB, which a float grid of 4096 x 4096 cells just reaches.
constexpr std::size_t kBandedCopyThreshold = std::size_t{64} << 20;

// Packs rows tightly into destination, which must hold rowBytes * rows bytes. rowStart maps a row
// number to its source address, so separate row blocks and a padded grid share this code. Bands
// may run side by side because each row has its own stretch of destination.
template <typename RowSource>
void CopyGridRows(uint8_t* destination, std::size_t rowBytes, int32_t rows, RowSource rowStart) {
    const std::size_t total = rowBytes * static_cast<std::size_t>(rows);
    // Judged by the whole grid rather than a single row, so short rows of a large grid are
    // streamed too.
    const bool stream = total >= kStreamCopyThreshold;
    auto copyBand = [&](int32_t first, int32_t end) {
        for (int32_t row = first; row < end; ++row) {
            uint8_t* to = destination + static_cast<std::size_t>(row) * rowBytes;
            if (stream)
                StreamCopy(to, rowStart(row), rowBytes);
            else
                std::memcpy(to, rowStart(row), rowBytes);
        }
    };
    if (total >= kBandedCopyThreshold)
        ForEachRowBand(rows, kCopyBands, copyBand);
    else
        copyBand(0, rows);
}

}  // namespace

// The rows are reached through their table and never assumed to be adjacent, since AllocateRows
// may have made them separately.
void CopyValueGrid(const DiskLayer* layer, float* destination) {
    if (!destination || !layer || !layer->rows || layer->width <= 0 || layer->height <= 0) return;
    float* const* rows = layer->rows;
    CopyGridRows(reinterpret_cast<uint8_t*>(destination),
                 static_cast<std::size_t>(layer->width) * 4, layer->height,
                 [rows](int32_t row) { return rows[row]; });
}

void CopyBinGrid(DiskLayer* layer, uint8_t* destination) {
    if (!layer || !destination) return;
    int32_t width = 0, height = 0, stride = 0;
    const uint8_t* bins = layer->GetBins(&width, &height, &stride);
    if (!bins || width <= 0 || height <= 0) return;
    // The packed width serves as the destination step and the stride as the source step, which is
    // what drops the padding.
    CopyGridRows(destination, static_cast<std::size_t>(width), height, [bins, stride](int32_t row) {
        return bins + static_cast<std::size_t>(row) * stride;
    });
}

void ReportTransform(const DiskLayer* layer, double* transform) {
    if (!transform) return;
    static const double kDefault[6] = {0, 1, 0, 0, 0, 1};
    // The size is that of six doubles, 48 bytes, and fits both sources.
    std::memcpy(transform, layer ? layer->geoTransform : kDefault, sizeof kDefault);
}

// Writes without knowing the buffer's size, so the caller must provide at least ProjectionLength
// bytes. A missing projection still writes one byte, the terminator.
void CopyProjection(const DiskLayer* layer, char* text) {
    if (!text) return;
    const char* source = layer && layer->projectionWkt ? layer->projectionWkt : "";
    std::memcpy(text, source, std::strlen(source) + 1);
}

int32_t ProjectionLength(const DiskLayer* layer) {
    const char* source = layer && layer->projectionWkt ? layer->projectionWkt : "";
    const std::size_t length = std::strlen(source) + 1;
    // Capped so that a huge length cannot turn negative in the int32 result.
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

}  // namespace tessella
