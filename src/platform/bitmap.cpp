// Bitmap handles are the addresses of their records, known to be live only
// while they sit in the registry.
#include "platform/bitmap.h"

#include <cstdlib>
#include <new>
#include <unordered_set>

namespace tessella {

namespace {

std::unordered_set<void*>& Registry() {
    static auto* registry = new std::unordered_set<void*>();  // lives as long as the process
    return *registry;
}

}  // namespace

void* CreateBitmap(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    if (static_cast<uint64_t>(width) * 4u > INT32_MAX || bytes > (uint64_t{1} << 40))
        return nullptr;
    auto* bitmap = new (std::nothrow) Bitmap();
    if (!bitmap) return nullptr;
    bitmap->pixels = static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1));
    if (!bitmap->pixels) {
        delete bitmap;
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = width * 4;
    try {
        Registry().insert(bitmap);
    } catch (...) {
        std::free(bitmap->pixels);
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

Bitmap* LookupBitmap(void* handle) {
    if (!handle) return nullptr;
    auto& registry = Registry();
    return registry.count(handle) ? static_cast<Bitmap*>(handle) : nullptr;
}

bool DeleteBitmap(void* handle) {
    Bitmap* bitmap = LookupBitmap(handle);
    if (!bitmap) return false;
    Registry().erase(handle);
    std::free(bitmap->pixels);
    delete bitmap;
    return true;
}

const uint8_t* BitmapPixels(void* handle, int32_t* width, int32_t* height, int32_t* stride) {
    const Bitmap* bitmap = LookupBitmap(handle);
    if (width) *width = bitmap ? bitmap->width : 0;
    if (height) *height = bitmap ? bitmap->height : 0;
    if (stride) *stride = bitmap ? bitmap->stride : 0;
    return bitmap ? bitmap->pixels : nullptr;
}

int64_t LiveBitmapCount() {
    return static_cast<int64_t>(Registry().size());
}

}  // namespace tessella
