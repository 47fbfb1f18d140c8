// The layer record: a value grid, a parallel bin grid, statistics, no-data
// value, projection text and geotransform, all storage from one private heap.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/private_heap.h"
#include "tessella.h"

namespace tessella {

// The bin-grid view of a layer. Slot order is part of the host interface:
// GetBins first, GetBinRevision second. No virtual destructor on purpose: a
// layer is always destroyed as a DiskLayer (DestroyLayer).
class BinnedLayer {
  public:
    virtual uint8_t* GetBins(int32_t* width, int32_t* height, int32_t* stride) = 0;
    virtual int32_t GetBinRevision() = 0;

  protected:
    ~BinnedLayer() = default;
};

// Fields are declared in the order the host expects them.
class DiskLayer final : public BinnedLayer {
  public:
    uint8_t* GetBins(int32_t* outWidth, int32_t* outHeight, int32_t* outStride) override;
    int32_t GetBinRevision() override;

    PrivateHeap* heap = nullptr;
    float** rows = nullptr;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float noData = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    int32_t histogram[128] = {};
    uint8_t* bins = nullptr;
    int32_t binStride = 0;
    int32_t binRevision = 0;
    uint8_t isCategorical = 0;
    int32_t classCount = 5;
    char* projectionWkt = nullptr;
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    // Beyond the host's fields, also from the last statistics pass: how many
    // cells it counted, their mean and the sum of their squared deviations
    // from that mean.
    int64_t countedCells = 0;
    double countedMean = 0.0;
    double countedSquares = 0.0;
};

// A new layer with its own heap and the defaults every opening and build
// starts from; null when the heap or the record cannot be made.
DiskLayer* CreateDiskLayer();
// Releases the grids, the projection text, the heap and the record.
void DestroyLayer(DiskLayer* layer);
// Throws a layer away whose reading failed: the heap goes whole, without
// walking rows whose count may never have been set.
void DiscardLayer(DiskLayer* layer);

// Bytes of a bin or mask row: the width rounded up to a multiple of 4.
inline int32_t PaddedStride(int32_t width) {
    return (width + 3) & ~3;
}

// The one validity rule of the engine: not noData, not NaN, not -9999. It
// is the header's, so every host applies the rule the engine applies.
constexpr float kMissingValue = TESSELLA_MISSING_VALUE;
inline bool IsValidValue(float value, float noData) {
    return TessellaCellIsValid(value, noData) != 0;
}

// Truncation toward zero into int32; out of range and NaN give INT32_MIN.
inline int32_t TruncateToInt32(float value) {
    if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}
inline int32_t TruncateToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Allocates an empty value grid of height rows of width cells (not cleared
// unless zeroed). False when any block cannot be had; whatever was taken stays
// on the heap and goes with it. A large grid asks for large pages unless
// largePages is false: a window that a job reads once or twice gains little
// from them, and fresh large pages may first cost the kernel a compaction.
bool AllocateRows(DiskLayer& layer, int32_t width, int32_t height, bool zeroed,
                  bool largePages = true);
// A copy of text (with its terminator) on the layer's heap; null on failure.
char* CopyTextToHeap(PrivateHeap& heap, const char* text);

}  // namespace tessella
