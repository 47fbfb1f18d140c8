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
    // The pixels may hold an earlier bitmap's bytes (only for a bitmap made
    // with zeroed false); whoever asked for it clears what it does not paint.
    bool dirty = false;
};

// A new bitmap with every byte 0; null when the sizes are not positive or
// the pixels cannot be allocated. With zeroed false the pixel memory of the
// last large bitmap deleted may be taken again as it is (dirty then set):
// a painter that writes every row spares the memory's first-touch faults.
void* CreateBitmap(int32_t width, int32_t height, bool zeroed = true);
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
// Gives back the pixel memory kept from deleted bitmaps (tests and soaks
// that count the process's memory).
void ReleaseKeptPixels();

}  // namespace tessella
