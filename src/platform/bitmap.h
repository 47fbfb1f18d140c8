// Display bitmaps: top-down buffers of width x height 32-bit pixels (bytes
// blue, green, red, fourth), handed around as opaque handles. A registry of
// live handles makes deleting an unknown or already deleted handle harmless.
#pragma once

#include <cstdint>

namespace tessella {

struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // bytes per row: width x 4
    uint8_t* pixels = nullptr;
};

// A new bitmap with every byte 0; null when the sizes are not positive or
// the pixels cannot be allocated.
void* CreateBitmap(int32_t width, int32_t height);
// The bitmap behind a live handle, or null.
Bitmap* LookupBitmap(void* handle);
// Releases a live bitmap: true. Unknown or already released handles: false,
// and nothing is touched.
bool DeleteBitmap(void* handle);
// The pixels of a live bitmap with its sizes; null and 0, 0, 0 for any other
// handle. Null outputs are not written.
const uint8_t* BitmapPixels(void* handle, int32_t* width, int32_t* height, int32_t* stride);
// Number of live bitmaps.
int64_t LiveBitmapCount();

}  // namespace tessella
