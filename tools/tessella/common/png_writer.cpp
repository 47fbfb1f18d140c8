// PNG pictures of display bitmaps: an in-memory RGB copy handed to the PNG driver.
#include "common/png_writer.h"

#include <gdal.h>

#include <cstdio>
#include <filesystem>

#include "tessella.h"

namespace tessella::cli {

bool WriteBitmapPng(void* bitmap, const std::string& path) {
    int32_t width = 0, height = 0, stride = 0;
    const uint8_t* pixels = GetBitmapPixels(bitmap, &width, &height, &stride);
    if (!pixels) {
        std::fprintf(stderr, "tessella: no bitmap to write to %s\n", path.c_str());
        return false;
    }
    GDALAllRegister();
    GDALDriverH memory = GDALGetDriverByName("MEM");
    GDALDriverH png = GDALGetDriverByName("PNG");
    if (!memory || !png) {
        std::fprintf(stderr, "tessella: GDAL lacks the MEM or PNG driver\n");
        return false;
    }
    GDALDatasetH rgb = GDALCreate(memory, "", width, height, 3, GDT_Byte, nullptr);
    if (!rgb) return false;
    bool ok = true;
    // Pixel bytes are blue, green, red, fourth: band 1 (red) starts at byte 2.
    const int offsets[3] = {2, 1, 0};
    for (int band = 0; band < 3 && ok; ++band) {
        auto* source = const_cast<uint8_t*>(pixels + offsets[band]);
        ok = GDALRasterIO(GDALGetRasterBand(rgb, band + 1), GF_Write, 0, 0, width, height, source,
                          width, height, GDT_Byte, 4, stride) == CE_None;
    }
    // Written beside the target under another name, then moved over it.
    const std::string partial = path + ".partial.png";
    if (ok) {
        GDALDatasetH copy =
            GDALCreateCopy(png, partial.c_str(), rgb, FALSE, nullptr, nullptr, nullptr);
        ok = copy != nullptr;
        if (copy) GDALClose(copy);
    }
    GDALClose(rgb);
    std::error_code error;
    if (ok) std::filesystem::rename(partial, path, error);
    if (!ok || error) {
        std::filesystem::remove(partial, error);
        std::fprintf(stderr, "tessella: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace tessella::cli
