// Bitmap handles are the addresses of their records, known to be live only
// while they sit in the registry. Like the registry, the pixel memory kept
// for reuse is the engine's one-threaded display state.
#include "platform/bitmap.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "platform/allocation_fault.h"
#include "platform/failure_note.h"
#include "platform/row_bands.h"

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
// such pixels are mapped directly, asked for huge pages (32 faults instead
// of 16384 for a 4096 x 4096 picture where the kernel grants them) and
// populated in one call. A host repainting a layer disposes of a picture and
// asks for one of the same size again: the pixels of the last large bitmap
// deleted are kept (one block, at most kKeptAtMost bytes) and handed to the
// next painter of that size without any fault at all. The sanitizer build
// keeps the C runtime allocator so that every pixel access stays checked.
constexpr std::size_t kMappedFrom = std::size_t{2} << 20;
constexpr std::size_t kKeptAtMost = std::size_t{256} << 20;
[[maybe_unused]] constexpr std::size_t kPopulatedPart = std::size_t{4}
                                                        << 20;  // bytes per populating step
[[maybe_unused]] constexpr std::size_t kPageMask =
    (std::size_t{2} << 20) - 1;  // steps start on large pages
[[maybe_unused]] constexpr int32_t kPopulatingBands = 4;

struct KeptPixels {
    uint8_t* pixels = nullptr;
    std::size_t bytes = 0;
};
KeptPixels kept;

#if !defined(TESSELLA_PLAIN_PIXELS)
// Faults every page of a new mapping in ahead of the painting. The kernel
// clears each page it hands out, the whole cost of a new picture's memory,
// so bands of the mapping are populated on a few threads at once. Only a
// saving: where the kernel does not know the advice, pages are faulted in as
// they are painted.
void PopulateInBands([[maybe_unused]] uint8_t* memory, [[maybe_unused]] std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const std::size_t parts = bytes / kPopulatedPart + 1;
    auto offset = [&](int32_t part) {
        if (static_cast<std::size_t>(part) == parts) return bytes;
        return bytes * static_cast<std::size_t>(part) / parts & ~kPageMask;
    };
    ForEachRowBand(static_cast<int32_t>(parts), kPopulatingBands, [&](int32_t first, int32_t end) {
        const std::size_t from = offset(first), to = offset(end);
        if (to > from) madvise(memory + from, to - from, MADV_POPULATE_WRITE);
    });
#endif
}
#endif

uint8_t* MapPixels(std::size_t bytes) {
#if !defined(TESSELLA_PLAIN_PIXELS)
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    PopulateInBands(static_cast<uint8_t*>(memory), bytes);
    return static_cast<uint8_t*>(memory);  // anonymous pages are zero
#else
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
#endif
}

void UnmapPixels(uint8_t* pixels, [[maybe_unused]] std::size_t bytes) {
#if !defined(TESSELLA_PLAIN_PIXELS)
    munmap(pixels, bytes);
#else
    std::free(pixels);
#endif
}

uint8_t* AllocatePixels(std::size_t bytes, bool zeroed, bool& dirty) {
    dirty = false;
    if (AllocationShouldFail()) return nullptr;
    if (bytes < kMappedFrom) return static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (kept.pixels && kept.bytes == bytes) {
        uint8_t* pixels = kept.pixels;
        kept = KeptPixels{};
        if (zeroed)
            std::memset(pixels, 0, bytes);
        else
            dirty = true;
        return pixels;
    }
    return MapPixels(bytes);
}

void FreePixels(uint8_t* pixels, std::size_t bytes) {
    if (bytes < kMappedFrom) {
        std::free(pixels);
        return;
    }
    if (bytes > kKeptAtMost) {
        UnmapPixels(pixels, bytes);
        return;
    }
    if (kept.pixels) UnmapPixels(kept.pixels, kept.bytes);
    kept = KeptPixels{pixels, bytes};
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

void* CreateBitmap(int32_t width, int32_t height, bool zeroed) {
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
    if (bitmap)
        bitmap->pixels = AllocatePixels(static_cast<std::size_t>(bytes), zeroed, bitmap->dirty);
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

void ReleaseKeptPixels() {
    if (kept.pixels) UnmapPixels(kept.pixels, kept.bytes);
    kept = KeptPixels{};
}

}  // namespace tessella
