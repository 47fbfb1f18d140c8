// The grid walks of the analysis operations over a 4096 x 4096 layer, beside
// a bare read of the same grid: each should cost about one such read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "layer/classes.h"
#include "layer/disk_layer.h"
#include "layer/mask.h"
#include "layer/statistics.h"

namespace {

using namespace tessella;

// Times each analysis operation with Google Benchmark, one grid walk per iteration, reported as
// cells per second. Every benchmark except the one for mask bounds works on the same layer, which
// is built on first use and handed out by reference, so a change made by one is seen by those that
// run after it. NormalizeValues rescales the grid in place; it is registered after the others that
// read the layer, so by default they still meet whole numbers.
constexpr int32_t kSide = 4096;

// Whole-number values 0..299 with a few missing cells; freed at exit.
DiskLayer& SharedLayer() {
    // Built by the first call and reused by later ones. The benchmarks fetch it before their
    // timing loop, so the construction is not measured.
    static DiskLayer* layer = [] {
        DiskLayer* made = CreateDiskLayer();
        if (!made || !AllocateRows(*made, kSide, kSide, false)) std::abort();
        made->width = made->height = kSide;
        made->noData = -1.0f;
        made->binStride = PaddedStride(kSide);
        made->bins = static_cast<uint8_t*>(
            made->heap->AllocateZeroed(static_cast<std::size_t>(kSide) * made->binStride));
        uint32_t seed = 1;
        for (int32_t r = 0; r < kSide; ++r)
            for (int32_t c = 0; c < kSide; ++c) {
                // The generator relies on unsigned wrap-around at 32 bits, and its fixed seed
                // gives the same grid on every run.
                seed = seed * 1664525u + 1013904223u;
                // The top four bits choose the missing cells, about one in 16; the value comes
                // from bit 8 upwards. The first seed, 1015568748, has 3 in its top bits, so the
                // cell holds 3967065 % 300 = 165.
                made->rows[r][c] =
                    (seed >> 28) == 0 ? -1.0f : static_cast<float>((seed >> 8) % 300);
            }
        // The handler can name the variable still being initialised because it reads it only at
        // exit.
        std::atexit([] { DestroyLayer(layer); });
        return made;
    }();
    return *layer;
}

void SetCells(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_BareRead(benchmark::State& state) {
    DiskLayer& layer = SharedLayer();
    for (auto _ : state) {
        float sum = 0;
        for (int32_t r = 0; r < layer.height; ++r)
            for (int32_t c = 0; c < layer.width; ++c)
                sum += layer.rows[r][c];
        // Without this use of the sum the compiler could drop the whole read.
        benchmark::DoNotOptimize(sum);
    }
    SetCells(state);
}

void BM_MarkClassifiedData(benchmark::State& state) {
    DiskLayer& layer = SharedLayer();
    for (auto _ : state) {
        MarkClassifiedData(layer);
        benchmark::ClobberMemory();
    }
    SetCells(state);
}

void BM_GetCategories(benchmark::State& state) {
    DiskLayer& layer = SharedLayer();
    std::vector<uint16_t> flags(1000);
    for (auto _ : state) {
        GetCategories(&layer, flags.data());
        benchmark::DoNotOptimize(flags.data());
    }
    SetCells(state);
}

void BM_SetCurrentMask(benchmark::State& state) {
    DiskLayer& layer = SharedLayer();
    CurrentMask mask;
    for (auto _ : state) {
        SetCurrentMask(mask, &layer, 42);
        benchmark::DoNotOptimize(mask.maskBytes);
    }
    // Cleared only here, so each iteration after the first starts from the mask the previous one
    // left.
    ClearMask(mask);
    SetCells(state);
}

void BM_UnionMask(benchmark::State& state) {
    DiskLayer& layer = SharedLayer();
    CurrentMask mask;
    SetCurrentMask(mask, &layer, 42);
    for (auto _ : state) {
        UnionMask(mask, layer, 7);
        benchmark::DoNotOptimize(mask.maskBytes);
    }
    ClearMask(mask);
    SetCells(state);
}

void BM_NormalizeValues(benchmark::State& state) {
    DiskLayer& layer = SharedLayer();
    for (auto _ : state) {
        // Rescaling an already rescaled grid is the same walk every time.
        NormalizeValues(layer);
        benchmark::ClobberMemory();
    }
    SetCells(state);
}

// Bounds of a mask: arg 0 all zero, 1 one byte in the middle, 2 all set.
void BM_RecomputeMaskBounds(benchmark::State& state) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(kSide) * kSide, 0);
    // Row 2048, column 2048: index 8390656.
    if (state.range(0) == 1) bytes[(kSide / 2) * kSide + kSide / 2] = 1;
    if (state.range(0) == 2) std::memset(bytes.data(), 1, bytes.size());
    CurrentMask mask;
    mask.maskBytes = bytes.data();
    mask.maskCols = mask.maskRows = mask.maskStride = kSide;
    for (auto _ : state) {
        RecomputeMaskBounds(mask);
        benchmark::DoNotOptimize(mask.maskBounds);
    }
    // The bytes belong to the vector, so the mask lets go of them before either is destroyed.
    mask.maskBytes = nullptr;
    SetCells(state);
}

BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkClassifiedData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCategories)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetCurrentMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecomputeMaskBounds)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
