// Class codes from values: the bin grid refilled from the value grid, the
// categories 0 to 999 present, and a handle's colour table.
#pragma once

#include <cstdint>

#include "layer/disk_layer.h"
#include "tessella.h"

namespace tessella {

// Refills the first width bytes of every bin row and bumps binRevision. A
// layer without a value grid or a bin grid is left alone.
void MarkClassifiedData(DiskLayer& layer);

// flags[k] = 1 when some valid value has the whole part k (0 <= k <= 999),
// else 0. A null layer, or one without a value grid, gives all zeros.
void GetCategories(const DiskLayer* layer, uint16_t* flags);
// The same on at most `bands` threads (1: the calling thread alone); the form
// above chooses by the grid's size.
void GetCategories(const DiskLayer* layer, uint16_t* flags, int32_t bands);

// colourCount = count + 1, the layer's classCount = count, entry 0 white and
// entries 1 to min(count, 10) from colours (skipped when colours is null).
void SetColors(LayerHandle& handle, int32_t count, const int32_t* colours);

}  // namespace tessella
