// The statistics pass and the whole-number test beside their baselines: a
// plain sequential loop, GDAL's own min/max and histogram over the same
// cells (a MEM dataset on the same rows), and one streaming read of the grid
// (the memory-bandwidth floor).
#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "layer/disk_layer.h"
#include "layer/statistics.h"

namespace {

using namespace tessella;

// Builds two 4096 by 4096 grids once per process and times passes over them. Statistics passes use
// the fractional grid and whole-number tests use the whole one; GDAL reads a second copy of the
// same fractional cells. Each benchmark fetches its grid before its timed loop, so construction
// stays out of the figures, and ends by reporting throughput through one shared helper. Results go
// through DoNotOptimize, otherwise the compiler could drop the loops that produce them.
constexpr int32_t kSide = 4096;

// Holds the same cells twice: as the layer's rows and as one contiguous row-major block, where
// cell (r, c) sits at r * 4096 + c. Both must stay identical, or the engine and GDAL would be
// timed on different data.
struct Grid {
    DiskLayer* layer = nullptr;
    std::vector<float> block;  // the same cells, one block, for GDAL
    Grid(bool whole) {
        layer = CreateDiskLayer();
        AllocateRows(*layer, kSide, kSide, false);
        layer->width = layer->height = kSide;
        layer->noData = -9999.0f;
        block.resize(static_cast<std::size_t>(kSide) * kSide);
        for (int32_t r = 0; r < kSide; ++r)
            for (int32_t c = 0; c < kSide; ++c) {
                // The remainder is a whole number from 0 to 1008, which float holds exactly; cell
                // (0, 1) gives 17, or about 6.29 once scaled for the fractional grid.
                float v = static_cast<float>((r * 31 + c * 17) % 1009);
                if (!whole) v *= 0.37f;
                // This comes after the scaling so that the marker stays exactly -9999 and still
                // equals the layer's noData.
                if ((r + c) % 97 == 0) v = -9999.0f;
                layer->rows[r][c] = v;
                block[static_cast<std::size_t>(r) * kSide + c] = v;
            }
    }
    ~Grid() { DestroyLayer(layer); }
};

// The static local is built on the first call and then shared by every later run, so benchmarks
// must leave its cell values unchanged.
Grid& Fractional() {
    static Grid grid(false);
    return grid;
}
Grid& Whole() {
    static Grid grid(true);
    return grid;
}

void Bytes(benchmark::State& state) {
    // One pass counts as 4096 * 4096 * 4 = 67108864 bytes, even where a benchmark walks the grid
    // twice, so rates compare whole jobs rather than memory traffic.
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}

void BM_StreamingRead(benchmark::State& state) {
    DiskLayer& layer = *Fractional().layer;
    for (auto _ : state) {
        // Bitwise OR vectorises freely: this is as fast as the cells arrive.
        uint32_t bits = 0;
        for (int32_t r = 0; r < kSide; ++r) {
            const auto* row = reinterpret_cast<const uint32_t*>(layer.rows[r]);
            for (int32_t c = 0; c < kSide; ++c)
                bits |= row[c];
        }
        benchmark::DoNotOptimize(bits);
    }
    Bytes(state);
}

void BM_EngineStatistics(benchmark::State& state) {
    DiskLayer& layer = *Fractional().layer;
    for (auto _ : state) {
        ComputeStatistics(layer, CurrentMask{});
        benchmark::DoNotOptimize(layer.histogram);
    }
    Bytes(state);
}

void BM_SequentialStatistics(benchmark::State& state) {
    DiskLayer& layer = *Fractional().layer;
    int32_t histogram[128];
    for (auto _ : state) {
        bool first = true;
        float lo = 0, hi = 0;
        for (int32_t r = 0; r < kSide; ++r)
            for (int32_t c = 0; c < kSide; ++c) {
                const float v = layer.rows[r][c];
                if (!IsValidValue(v, layer.noData)) continue;
                // The first valid cell seeds both ends, so no sentinel is needed and lo <= hi
                // holds from then on; a value below lo therefore cannot also exceed hi.
                if (first) {
                    lo = hi = v;
                    first = false;
                } else if (v < lo) {
                    lo = v;
                } else if (v > hi) {
                    hi = v;
                }
            }
        // Cleared in every iteration, as the counts would otherwise pile up across passes.
        for (int& h : histogram)
            h = 0;
        for (int32_t r = 0; r < kSide; ++r)
            for (int32_t c = 0; c < kSide; ++c) {
                const float v = layer.rows[r][c];
                if (!IsValidValue(v, layer.noData)) continue;
                // With lo 0 and hi 372.96, the maximum gives exactly 128, one past the last bin,
                // and the clamp puts it in 127. Equal ends would give 0 / 0, which the finite test
                // sends to bin 0 before the cast to int.
                const float t = ((v - lo) * 128.0f) / (hi - lo);
                int bin = std::isfinite(t) ? static_cast<int>(std::floor(t)) : 0;
                bin = bin < 0 ? 0 : (bin > 127 ? 127 : bin);
                ++histogram[bin];
            }
        benchmark::DoNotOptimize(histogram);
    }
    Bytes(state);
}

void BM_GdalMinMaxAndHistogram(benchmark::State& state) {
    GDALAllRegister();
    std::vector<float>& block = Fractional().block;
    char name[128];
    // The dataset borrows the block's memory through this pointer instead of copying it, so the
    // block must outlive the dataset.
    std::snprintf(name, sizeof name, "MEM:::DATAPOINTER=%p,PIXELS=%d,LINES=%d,DATATYPE=Float32",
                  static_cast<void*>(block.data()), kSide, kSide);
    GDALDatasetH dataset = GDALOpen(name, GA_ReadOnly);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALSetRasterNoDataValue(band, -9999.0);
    GUIntBig histogram[128];
    for (auto _ : state) {
        double minMax[2];
        GDALComputeRasterMinMax(band, FALSE, minMax);
        // Needs the range just computed. The first FALSE leaves values outside it uncounted; the
        // second, like the one above, demands every cell rather than a sample.
        GDALGetRasterHistogramEx(band, minMax[0], minMax[1], 128, histogram, FALSE, FALSE, nullptr,
                                 nullptr);
        benchmark::DoNotOptimize(histogram);
    }
    GDALClose(dataset);
    Bytes(state);
}

void BM_EngineWholeNumberTest(benchmark::State& state) {
    DiskLayer& layer = *Whole().layer;
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanValidValues(layer).fractional);
    Bytes(state);
}

void BM_SequentialWholeNumberTest(benchmark::State& state) {
    DiskLayer& layer = *Whole().layer;
    for (auto _ : state) {
        uint8_t whole = 1;
        // The break below leaves only the current row; this condition ends the rest. Valid cells
        // here are all whole, so neither triggers and the full grid is read.
        for (int32_t r = 0; r < kSide && whole; ++r)
            for (int32_t c = 0; c < kSide; ++c) {
                const float v = layer.rows[r][c];
                if (IsValidValue(v, layer.noData) && v - std::floor(v) != 0.0f) {
                    whole = 0;
                    break;
                }
            }
        benchmark::DoNotOptimize(whole);
    }
    Bytes(state);
}

BENCHMARK(BM_StreamingRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalMinMaxAndHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWholeNumberTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialWholeNumberTest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
