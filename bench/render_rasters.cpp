// Test rasters for the render comparison (bench/render_compare.sh): a smooth
// terrain-like Float32 field with fine ripples, so the picture and the
// compressed tiles cost what real elevation data costs.
//
//   render_rasters PATH SIZE striped|tiled
#include <gdal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Writes one square Float32 GeoTIFF, computed in blocks of up to 64 rows so that memory stays
// small at large sizes. The word "tiled" selects deflated 256 x 256 tiles; another word gives the
// driver's default layout.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_rasters PATH SIZE striped|tiled\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    const bool tiled = std::strcmp(argv[3], "tiled") == 0;
    GDALAllRegister();
    const char* tiledOptions[] = {"TILED=YES", "COMPRESS=DEFLATE", "BLOCKXSIZE=256",
                                  "BLOCKYSIZE=256", nullptr};
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), argv[1], size, size, 1, GDT_Float32,
                   tiled ? const_cast<char**>(tiledOptions) : nullptr);
    if (!dataset) return 1;
    double transform[6] = {500000, 10, 0, 5000000, 0, -10};
    GDALSetGeoTransform(dataset, transform);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const int rows = 64;
    std::vector<float> block(static_cast<std::size_t>(size) * rows);
    for (int r0 = 0; r0 < size; r0 += rows) {
        // The last block may be shorter: size 100 is written as 64 and then 36 rows.
        const int n = std::min(rows, size - r0);
        for (int r = 0; r < n; ++r) {
            // Dividing by the size makes the hills span the picture at any size, while the ripples
            // below use cell indices and keep a wavelength of about 17 columns.
            const double y = static_cast<double>(r0 + r) / size;
            for (int c = 0; c < size; ++c) {
                const double x = static_cast<double>(c) / size;
                const double hills = 800 * std::sin(3.1 * x + 1.3) * std::cos(2.3 * y - 0.4) +
                                     300 * std::sin(11 * x * y + 7 * y);
                const double ripples = 4 * std::sin(c * 0.37) * std::cos((r0 + r) * 0.29);
                // Heights stay within 1200 plus or minus 1104.
                block[static_cast<std::size_t>(r) * size + c] =
                    static_cast<float>(1200 + hills + ripples);
            }
        }
        if (GDALRasterIO(band, GF_Write, 0, r0, size, n, block.data(), size, n, GDT_Float32, 0,
                         0) != CE_None)
            return 1;
    }
    // Closing writes out what GDAL still holds in its cache.
    GDALClose(dataset);
    return 0;
}
