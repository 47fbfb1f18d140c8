// Construction and destruction of layers and their heap-backed grids.
#include "layer/disk_layer.h"

#include <cstring>
#include <new>

namespace tessella {

// The host relies on these offsets when it walks a layer pointer itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(DiskLayer, heap) == 8, "vtable pointer comes first");
// Widths and alignment fix these numbers: histogram starts at 44 and its 128 int32 end at 556, so
// the bins pointer, which needs 8-byte alignment, lands on 560. Inserting, removing or widening a
// field moves everything after it and stops the build here.
static_assert(offsetof(DiskLayer, rows) == 16);
static_assert(offsetof(DiskLayer, minValue) == 24);
static_assert(offsetof(DiskLayer, maxValue) == 28);
static_assert(offsetof(DiskLayer, noData) == 32);
static_assert(offsetof(DiskLayer, width) == 36);
static_assert(offsetof(DiskLayer, height) == 40);
static_assert(offsetof(DiskLayer, histogram) == 44);
static_assert(offsetof(DiskLayer, bins) == 560);
static_assert(offsetof(DiskLayer, binStride) == 568);
static_assert(offsetof(DiskLayer, binRevision) == 572);
static_assert(offsetof(DiskLayer, isCategorical) == 576);
static_assert(offsetof(DiskLayer, classCount) == 580);
static_assert(offsetof(DiskLayer, projectionWkt) == 584);
static_assert(offsetof(DiskLayer, geoTransform) == 592);
// The engine's own fields follow the host's, which end at 640.
static_assert(offsetof(DiskLayer, countedCells) == 640);
// Three 8-byte statistics fields after 640 give 664. New fields of the engine belong after the
// host's block, with this size adjusted.
static_assert(sizeof(DiskLayer) == 664);
#pragma GCC diagnostic pop

// Any out pointer may be null and is then skipped. The result points into the layer's own storage,
// where row r starts at r * outStride, not r * outWidth.
uint8_t* DiskLayer::GetBins(int32_t* outWidth, int32_t* outHeight, int32_t* outStride) {
    if (outWidth) *outWidth = width;
    if (outHeight) *outHeight = height;
    if (outStride) *outStride = binStride;
    return bins;
}

int32_t DiskLayer::GetBinRevision() {
    return binRevision;
}

DiskLayer* CreateDiskLayer() {
    PrivateHeap* heap = PrivateHeap::Create();
    if (!heap) return nullptr;
    auto* layer = new (std::nothrow) DiskLayer();
    if (!layer) {
        PrivateHeap::Destroy(heap);
        return nullptr;
    }
    // From here the record owns the heap; until this line the failure path above has to destroy it
    // by hand.
    layer->heap = heap;
    return layer;
}

void DestroyLayer(DiskLayer* layer) {
    if (!layer) return;
    PrivateHeap* heap = layer->heap;
    if (heap) {
        // Each row pointer is read from the table, so the table goes after the rows. The loop
        // trusts layer->height, which must therefore match the table that AllocateRows built.
        if (layer->rows) {
            for (int32_t r = 0; r < layer->height; ++r)
                heap->Free(layer->rows[r]);
            heap->Free(layer->rows);
        }
        heap->Free(layer->bins);
        heap->Free(layer->projectionWkt);
    }
    layer->rows = nullptr;
    layer->bins = nullptr;
    layer->projectionWkt = nullptr;
    // The heap goes before the record, and its address was taken into a local at the start.
    PrivateHeap::Destroy(heap);
    delete layer;
}

void DiscardLayer(DiskLayer* layer) {
    if (!layer) return;
    PrivateHeap::Destroy(layer->heap);
    delete layer;
}

// Sets only layer.rows; width and height of the layer stay as they were, so the caller has to
// record them. Tries one shared region for big grids and falls back to a block per row.
bool AllocateRows(DiskLayer& layer, int32_t width, int32_t height, bool zeroed, bool largePages) {
    if (width < 0 || height < 0) return false;
    auto** table = static_cast<float**>(
        layer.heap->AllocateZeroed(static_cast<std::size_t>(height) * sizeof(float*)));
    // A null table counts as a failure only when there are rows to point to.
    if (!table && height > 0) return false;
    layer.rows = table;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    // A large grid takes one region of fresh zero pages, carved into rows 16
    // bytes apart at least (the alignment a block of its own would have):
    // large pages fault in a few hundred times instead of once per 4 KiB.
    constexpr std::size_t kRegionFrom = std::size_t{1} << 20;
    // Rounds up to a multiple of 16: 1001 cells take 4004 bytes and get a stride of 4016.
    const std::size_t rowStride = (rowBytes + 15) & ~std::size_t{15};
    // The division tests for overflow before the product is formed, and height > 0 comes first so
    // that it never divides by zero. With a stride of 4016, 262 rows (1052192 bytes) reach the 1
    // MiB limit and 261 do not.
    if (height > 0 && rowBytes > 0 && rowStride <= SIZE_MAX / static_cast<std::size_t>(height) &&
        rowStride * static_cast<std::size_t>(height) >= kRegionFrom) {
        // A null region is not yet a failure: control drops to the loop below, which asks for
        // smaller blocks.
        if (auto* region = static_cast<uint8_t*>(layer.heap->AllocateRegion(
                rowStride * static_cast<std::size_t>(height), zeroed, largePages))) {
            for (int32_t r = 0; r < height; ++r)
                table[r] =
                    reinterpret_cast<float*>(region + rowStride * static_cast<std::size_t>(r));
            return true;
        }
    }
    for (int32_t r = 0; r < height; ++r) {
        table[r] = static_cast<float*>(zeroed ? layer.heap->AllocateZeroed(rowBytes)
                                              : layer.heap->Allocate(rowBytes));
        if (!table[r]) return false;
    }
    return true;
}

// The text must not be null, since strlen reads it at once. The extra byte carries the terminator
// along.
char* CopyTextToHeap(PrivateHeap& heap, const char* text) {
    const std::size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(heap.Allocate(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace tessella
