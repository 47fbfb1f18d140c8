// Making and ending LayerHandle records.
#pragma once

#include "layer/disk_layer.h"
#include "tessella.h"

namespace tessella {

// A handle for a freshly opened layer: colourCount 6, no bitmap, reserved
// fields, colours and type zero. Null when the record cannot be allocated.
LayerHandle* NewOpenedHandle(DiskLayer* layer);
// A handle without a layer whose twelve colours are white.
LayerHandle* NewCombinationHandle();
// Destroys the layer, releases the bitmap, frees the record; null is ignored.
void DisposeHandle(LayerHandle* handle);
// Releases the handle's cached bitmap, if any, and marks it absent.
void ReleaseHandleBitmap(LayerHandle& handle);

}  // namespace tessella
