// Handle records come from the C runtime allocator; their layout is the host's.
#include "layer/handle.h"

#include <cstddef>
#include <cstdlib>

#include "platform/allocation_fault.h"
#include "platform/bitmap.h"

namespace tessella {

// The twelve int32 colours run from 16 to 64, right up to the bitmap pointer.
static_assert(sizeof(LayerHandle) == 88);
static_assert(offsetof(LayerHandle, layer) == 0);
static_assert(offsetof(LayerHandle, reserved1) == 8);
static_assert(offsetof(LayerHandle, colourCount) == 12);
static_assert(offsetof(LayerHandle, colours) == 16);
static_assert(offsetof(LayerHandle, bitmap) == 64);
static_assert(offsetof(LayerHandle, reserved2) == 72);
static_assert(offsetof(LayerHandle, layerType) == 80);

// When this returns null the layer has not been taken over and still belongs to the caller.
// Otherwise DisposeHandle destroys it with the handle.
LayerHandle* NewOpenedHandle(DiskLayer* layer) {
    if (AllocationShouldFail()) return nullptr;
    auto* handle = static_cast<LayerHandle*>(std::calloc(1, sizeof(LayerHandle)));
    if (!handle) return nullptr;
    handle->layer = layer;
    // One more than the default classCount of 5, the same count + 1 relation SetColors keeps.
    handle->colourCount = 6;
    return handle;
}

LayerHandle* NewCombinationHandle() {
    LayerHandle* handle = NewOpenedHandle(nullptr);
    if (handle)
        for (int32_t& colour : handle->colours)
            colour = 0xFFFFFF;
    return handle;
}

void ReleaseHandleBitmap(LayerHandle& handle) {
    if (handle.bitmap) DeleteBitmap(handle.bitmap);
    // Clearing the pointer makes a second call harmless.
    handle.bitmap = nullptr;
}

void DisposeHandle(LayerHandle* handle) {
    if (!handle) return;
    if (handle->layer) DestroyLayer(handle->layer);
    handle->layer = nullptr;
    ReleaseHandleBitmap(*handle);
    // Frees with the C runtime because the record came from calloc; delete would not match. The
    // layer and bitmap go first, as their pointers live in the record.
    std::free(handle);
}

}  // namespace tessella
