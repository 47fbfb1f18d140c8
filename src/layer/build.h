// Layers made from the host's own rows: a fresh full or bins-only layer in an
// existing handle, rows and bin rows copied in, and the completing pass.
#pragma once

#include <cstdint>

#include "layer/disk_layer.h"
#include "layer/mask_record.h"
#include "tessella.h"

namespace tessella {

enum class BuildKind { kFull, kBinsOnly };

// Replaces the handle's layer by a fresh one of width x height: zeroed bins
// (rows padded to 4 bytes), and for a full build zeroed value rows; noData
// -128 for both kinds. Negative sizes (or a width whose padded stride does not
// fit in int32) change nothing. When memory runs out the old layer is gone
// and the handle holds none. Colours, colour count, bitmap and type stay.
void StartBuild(LayerHandle& handle, const char* projection, const double* geoTransform,
                int32_t width, int32_t height, BuildKind kind);

// Copy width values / width bin bytes into the row; nothing without the grid
// or for a row outside it.
void SetValueRow(DiskLayer& layer, int32_t row, const float* values);
void SetBinRow(DiskLayer& layer, int32_t row, const uint8_t* bins);

// Optional normalisation, the statistics pass, and release of the handle's
// cached bitmap. Nothing for a handle whose layer has no value grid.
void CompleteLayer(LayerHandle& handle, bool normalise, const CurrentMask& mask);

}  // namespace tessella
