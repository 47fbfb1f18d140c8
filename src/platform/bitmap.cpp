// Bitmap handles are the addresses of their records, known to be live only
// while they sit in the registry.
#include "platform/bitmap.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <string>
#include <unordered_set>

#include "platform/allocation_fault.h"
#include "platform/failure_note.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESSELLA_PLAIN_PIXELS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSELLA_PLAIN_PIXELS 1
#endif
#endif

namespace tessella {

namespace {

std::unordered_set<void*>& Registry() {
    static auto* registry = new std::unordered_set<void*>();  // lives as long as the process
    return *registry;
}

// Pixel memory. A picture is painted once, right after it is made, so for a
// large one the kernel's first-touch faults cost more than the painting:
// such pixels are mapped directly and asked for huge pages (32 faults
// instead of 16384 for a 4096 x 4096 picture). The sanitizer build keeps the
// C runtime allocator so that every pixel access stays checked.
[[maybe_unused]] constexpr std::size_t kMappedFrom = std::size_t{2} << 20;

uint8_t* AllocatePixels(std::size_t bytes) {
    if (AllocationShouldFail()) return nullptr;
#if !defined(TESSELLA_PLAIN_PIXELS)
    if (bytes >= kMappedFrom) {
        void* memory =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
        madvise(memory, bytes, MADV_HUGEPAGE);
#endif
        return static_cast<uint8_t*>(memory);  // anonymous pages are zero
    }
#endif
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

void FreePixels(uint8_t* pixels, [[maybe_unused]] std::size_t bytes) {
#if !defined(TESSELLA_PLAIN_PIXELS)
    if (bytes >= kMappedFrom) {
        munmap(pixels, bytes);
        return;
    }
#endif
    std::free(pixels);
}

std::size_t PixelBytes(const Bitmap& bitmap) {
    return static_cast<std::size_t>(bitmap.stride) * static_cast<std::size_t>(bitmap.height);
}

// Never throws: a refusal must not leave the caller half-way through.
void NoteRefusal(const char* what, int32_t width, int32_t height, const char* unit) noexcept {
    try {
        NoteFailure(what + std::to_string(width) + " x " + std::to_string(height) + unit);
    } catch (...) {
        NoteFailure(what);
    }
}

}  // namespace

void* CreateBitmap(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        NoteRefusal("a bitmap needs a positive size, not ", width, height, "");
        return nullptr;
    }
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    if (static_cast<uint64_t>(width) * 4u > INT32_MAX || bytes > (uint64_t{1} << 40)) {
        NoteRefusal("a bitmap is too large: ", width, height, " pixels");
        return nullptr;
    }
    // The registry is made on first use; should that throw, nothing of the
    // bitmap has been taken yet.
    Registry().reserve(Registry().size() + 1);
    auto* bitmap = new (std::nothrow) Bitmap();
    if (bitmap) bitmap->pixels = AllocatePixels(static_cast<std::size_t>(bytes));
    if (!bitmap || !bitmap->pixels) {
        delete bitmap;
        NoteRefusal("out of memory for a bitmap of ", width, height, " pixels");
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = width * 4;
    try {
        Registry().insert(bitmap);
    } catch (...) {
        FreePixels(bitmap->pixels, PixelBytes(*bitmap));
        delete bitmap;
        NoteRefusal("out of memory for a bitmap of ", width, height, " pixels");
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
    FreePixels(bitmap->pixels, PixelBytes(*bitmap));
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
