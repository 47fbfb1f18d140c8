// Reading back a completed display bitmap through the public interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tessella.h"

namespace tessella::test {

// Pixel words 0xQQRRGGBB (blue byte first in memory), row-major, top row first.
struct BitmapPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> words;
    uint32_t At(int32_t x, int32_t y) const {
        return words[static_cast<std::size_t>(y) * width + x];
    }
};

inline BitmapPicture ReadBitmap(void* bitmap) {
    BitmapPicture picture;
    int32_t stride = 0;
    const uint8_t* pixels = GetBitmapPixels(bitmap, &picture.width, &picture.height, &stride);
    if (!pixels) return picture;
    picture.words.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(&picture.words[static_cast<std::size_t>(y) * picture.width],
                    pixels + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(picture.width) * 4);
    return picture;
}

// Completes the bitmap under construction (no overlay mapping of interest),
// reads it and releases it.
inline BitmapPicture CompleteAndRead(double originX = 0, double originY = 0, double cellX = 1,
                                     double cellY = 1) {
    void* bitmap = CompleteBuildBitmap(originX, originY, cellX, cellY);
    BitmapPicture picture = ReadBitmap(bitmap);
    DisposeLayerBitmap(bitmap);
    return picture;
}

inline uint32_t Grey(uint32_t g, uint32_t fourth = 255) {
    return fourth << 24 | g << 16 | g << 8 | g;
}

}  // namespace tessella::test
