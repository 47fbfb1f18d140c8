// Opening a large Float32 GeoTIFF: the engine's OpenDataLayer against a bare
// line-by-line GDAL read into the same row-per-block layout. Run each mode in
// its own process under /usr/bin/time -v to compare peak memory too
// (scripts/run_benchmarks.sh does).
//
//   open_compare make PATH [SIZE]   writes a SIZE x SIZE test raster
//   open_compare bare PATH          GDAL read only, line by line
//   open_compare whole PATH         GDAL's read of the whole band in one call
//                                   (its decoding threads follow GDAL_NUM_THREADS)
//   open_compare engine PATH        OpenDataLayer (read, whole-number test, statistics)
//   open_compare fread PATH ROWBYTES  the file's bytes read into fresh blocks of
//                                   ROWBYTES each (the cost of reading it at all)
#include <gdal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tessella.h"

namespace {

int Make(const char* path, int size) {
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path, size, size, 1, GDT_Float32, nullptr);
    if (!dataset) return 1;
    double transform[6] = {0, 1, 0, 0, 0, -1};
    GDALSetGeoTransform(dataset, transform);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALSetRasterNoDataValue(band, -9999);
    std::vector<float> row(size);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c)
            row[c] = 0.001f * static_cast<float>((r * 31 + c * 17) % 100003);
        if (GDALRasterIO(band, GF_Write, 0, r, size, 1, row.data(), size, 1, GDT_Float32, 0, 0))
            return 1;
    }
    GDALClose(dataset);
    return 0;
}

int Bare(const char* path) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path, GA_ReadOnly);
    if (!dataset) return 1;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const int width = GDALGetRasterBandXSize(band), height = GDALGetRasterBandYSize(band);
    std::vector<float*> rows(height);
    double sum = 0;
    for (int r = 0; r < height; ++r) {
        rows[r] = static_cast<float*>(std::malloc(sizeof(float) * width));
        if (GDALRasterIO(band, GF_Read, 0, r, width, 1, rows[r], width, 1, GDT_Float32, 0, 0))
            return 1;
        sum += rows[r][0];
    }
    GDALClose(dataset);
    std::printf("bare read: %d x %d (check %g)\n", width, height, sum);
    for (float* row : rows)
        std::free(row);
    return 0;
}

int Whole(const char* path) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path, GA_ReadOnly);
    if (!dataset) return 1;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const int width = GDALGetRasterBandXSize(band), height = GDALGetRasterBandYSize(band);
    std::vector<float> cells(static_cast<std::size_t>(width) * height);
    if (GDALRasterIO(band, GF_Read, 0, 0, width, height, cells.data(), width, height, GDT_Float32,
                     0, 0))
        return 1;
    GDALClose(dataset);
    std::printf("whole read: %d x %d (check %g)\n", width, height, cells[0]);
    return 0;
}

int Fread(const char* path, long rowBytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file || rowBytes <= 0) return 1;
    std::vector<char*> rows;
    double sum = 0;
    for (;;) {
        auto* row = static_cast<char*>(std::malloc(static_cast<std::size_t>(rowBytes)));
        const std::size_t got = std::fread(row, 1, static_cast<std::size_t>(rowBytes), file);
        rows.push_back(row);
        if (got == 0) break;
        sum += row[0];
        if (got < static_cast<std::size_t>(rowBytes)) break;
    }
    std::fclose(file);
    std::printf("fread: %zu blocks (check %g)\n", rows.size(), sum);
    for (char* row : rows)
        std::free(row);
    return 0;
}

int Engine(const char* path) {
    LayerHandle* handle = OpenDataLayer(path);
    if (!handle) return 1;
    int32_t width, height;
    GetLayerSize(handle, &width, &height);
    float lo, hi;
    GetLayerValueRange(handle, &lo, &hi);
    std::printf("engine open: %d x %d, range %g..%g, whole numbers %d\n", width, height, lo, hi,
                LayerIsCategorical(handle));
    LayerDispose(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: open_compare make|bare|engine|fread PATH [SIZE|ROWBYTES]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    int status = 2;
    if (!std::strcmp(argv[1], "make")) status = Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 8192);
    if (!std::strcmp(argv[1], "bare")) status = Bare(argv[2]);
    if (!std::strcmp(argv[1], "whole")) status = Whole(argv[2]);
    if (!std::strcmp(argv[1], "engine")) status = Engine(argv[2]);
    if (!std::strcmp(argv[1], "fread")) status = Fread(argv[2], argc > 3 ? std::atol(argv[3]) : 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.3f s\n", argv[1], seconds);
    return status;
}
