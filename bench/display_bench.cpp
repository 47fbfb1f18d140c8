// Painting rows into the display bitmap beside a plain per-pixel palette
// loop into a buffer of the same size, and a bare fill of that buffer (the
// write-bandwidth floor). The bitmap is made once per iteration, as a host
// makes one per picture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tessella.h"

namespace {

// Measures how fast whole pictures are painted, in pixels per second, against loops that bound it
// from below. The start and row calls take no bitmap argument, so the picture being built is state
// behind them: start it, add its rows, complete it, then dispose of the result. Each painting
// benchmark repeats a single source row that stays in cache, which leaves the cost of reading a
// large source out of the figures.
constexpr int32_t kSide = 4096;

const std::vector<float>& ScaledRow() {
    static const std::vector<float> row = [] {
        std::vector<float> values(kSide);
        // Runs from 0 to 0.999 and starts again every 1000 columns.
        for (int32_t c = 0; c < kSide; ++c)
            values[c] = static_cast<float>(c % 1000) / 1000.0f;
        // One cell far below the 0..1 range, so the row is not purely in-range values.
        values[17] = -9999.0f;
        return values;
    }();
    return row;
}

const std::vector<uint8_t>& CodeRow() {
    static const std::vector<uint8_t> row = [] {
        std::vector<uint8_t> codes(kSide);
        // Codes cycle through 1..11; 0 does not occur.
        for (int32_t c = 0; c < kSide; ++c)
            codes[c] = static_cast<uint8_t>(1 + c % 11);
        return codes;
    }();
    return row;
}

void Pixels(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_FillBuffer(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
    for (auto _ : state) {
        std::memset(pixels.data(), 0x7F, pixels.size() * 4);
        benchmark::DoNotOptimize(pixels.data());
    }
    Pixels(state);
}

void BM_PlainGrayLoop(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
    uint32_t palette[256];
    // The multiplication copies the level into three bytes under a full top byte: 128 becomes
    // 0xFF808080.
    for (int i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i * 0x010101u);
    const float* row = ScaledRow().data();
    for (auto _ : state) {
        for (int32_t r = 0; r < kSide; ++r) {
            uint32_t* out = pixels.data() + static_cast<std::size_t>(r) * kSide;
            for (int32_t c = 0; c < kSide; ++c) {
                const float v = row[c];
                // Clamping keeps the index within the 256 entries: 0.5 gives 127, and -9999 gives
                // 0 instead of a negative index.
                const int index = v <= 0.0f ? 0 : (v >= 1.0f ? 255 : static_cast<int>(v * 255.0f));
                out[c] = palette[index];
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    Pixels(state);
}

void BM_GrayRows(benchmark::State& state) {
    const float* row = ScaledRow().data();
    for (auto _ : state) {
        StartBuildClassifiedBitmap(kSide, kSide);
        for (int32_t r = 0; r < kSide; ++r)
            AddGrayBitmapRow(row, nullptr, nullptr, nullptr);
        DisposeLayerBitmap(CompleteBuildBitmap(0, 0, 1, -1));
    }
    Pixels(state);
}

void BM_ClassifiedRows(benchmark::State& state) {
    const uint8_t* codes = CodeRow().data();
    int32_t colours[256];
    // Gives each code its own colour, for example 0x21374D for code 11.
    for (int i = 0; i < 256; ++i)
        colours[i] = i * 0x030507;
    for (auto _ : state) {
        StartBuildClassifiedBitmap(kSide, kSide);
        for (int32_t r = 0; r < kSide; ++r)
            AddClassifiedBitmapRow(codes, colours, nullptr, nullptr, nullptr);
        DisposeLayerBitmap(CompleteBuildBitmap(0, 0, 1, -1));
    }
    Pixels(state);
}

// A fresh bitmap touched once per page: the cost of its memory alone.
void BM_FreshBitmapOnly(benchmark::State& state) {
    for (auto _ : state) {
        StartBuildClassifiedBitmap(kSide, kSide);
        void* bitmap = CompleteBuildBitmap(0, 0, 1, -1);
        int32_t w, h, stride;
        // The pixels come back read-only, and the cast allows the writes below; they must end
        // before the bitmap is disposed of.
        auto* pixels = const_cast<uint8_t*>(GetBitmapPixels(bitmap, &w, &h, &stride));
        // One write in every 4096 bytes makes the kernel supply each page of that size while
        // painting next to nothing.
        for (std::size_t at = 0; at < static_cast<std::size_t>(h) * stride; at += 4096)
            pixels[at] = 1;
        DisposeLayerBitmap(bitmap);
    }
    Pixels(state);
}

BENCHMARK(BM_FillBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshBitmapOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGrayLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifiedRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
