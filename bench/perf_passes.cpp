// The in-process rows of the performance table: every grid pass over an
// 8192 x 8192 Float32 layer against a stream-sum loop over the same rows,
// measured alternately in this one run (pass, stream, pass, stream ...), the
// share of stream bandwidth being the median of the per-pair ratios; and the
// painting of whole 4096 x 4096 pictures in pixels per second. Times are the
// calling thread's CPU time, or wall time (see ThreadSeconds).
//
//   perf_passes [REPEATS]     prints "name value ..." lines for perf_table.py:
//                             passes as "name share passMs streamMs bytesPerCell
//                             fastestPassMs",
//                             painting as "name pixelsPerSecond"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <hwy/targets.h>
#include <sys/prctl.h>

#include "layer/classes.h"
#include "layer/disk_layer.h"
#include "layer/mask.h"
#include "layer/statistics.h"
#include "platform/bitmap.h"
#include "tessella.h"

namespace {

using namespace tessella;

// PERF_PASSES_SIDE changes the side (a small grid shows the in-cache cost).
const int32_t kSide =
    std::getenv("PERF_PASSES_SIDE") ? std::atoi(std::getenv("PERF_PASSES_SIDE")) : 8192;
constexpr int32_t kPaintSide = 4096;

// The calling thread's CPU time (user and system, page faults included): on
// a shared machine the time the thread waits for a core is left out, which
// wall time would add to whichever loop happened to be unlucky. Run under
// taskset on one processor, every pass runs on the calling thread alone.
// PERF_PASSES_WALL=1 takes wall time instead, for passes and pictures that
// use more threads than the caller (compare their fastest runs).
bool WallClock() {
    const char* wall = std::getenv("PERF_PASSES_WALL");
    return wall && *wall == '1';
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(WallClock() ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double Seconds(const std::function<void()>& work) {
    const double start = ThreadSeconds();
    work();
    return ThreadSeconds() - start;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Whole numbers 0..299 with about one cell in sixteen missing.
DiskLayer* MakeLayer() {
    DiskLayer* layer = CreateDiskLayer();
    if (!layer || !AllocateRows(*layer, kSide, kSide, false)) std::abort();
    layer->width = layer->height = kSide;
    layer->noData = -1.0f;
    layer->binStride = PaddedStride(kSide);
    layer->bins = static_cast<uint8_t*>(
        layer->heap->AllocateZeroed(static_cast<std::size_t>(kSide) * layer->binStride));
    uint32_t seed = 1;
    for (int32_t r = 0; r < kSide; ++r)
        for (int32_t c = 0; c < kSide; ++c) {
            seed = seed * 1664525u + 1013904223u;
            layer->rows[r][c] = (seed >> 28) == 0 ? -1.0f : static_cast<float>((seed >> 8) % 300);
        }
    return layer;
}

// A smooth surface (neighbouring cells share histogram bins), as real
// rasters and the test rasters of the whole-process rows are.
DiskLayer* MakeSmoothLayer() {
    DiskLayer* layer = MakeLayer();
    for (int32_t r = 0; r < kSide; ++r)
        for (int32_t c = 0; c < kSide; ++c)
            layer->rows[r][c] = 0.001f * static_cast<float>((r * 31 + c * 17) % 100003);
    return layer;
}

// Reads every byte of the rows through independent integer sums: the
// bandwidth one core gets from memory.
uint64_t StreamSum(const DiskLayer& layer) {
    uint64_t sums[8] = {};
    const std::size_t words = static_cast<std::size_t>(layer.width) * 4 / 8;
    for (int32_t r = 0; r < layer.height; ++r) {
        const auto* row = reinterpret_cast<const uint64_t*>(layer.rows[r]);
        std::size_t i = 0;
        for (; i + 8 <= words; i += 8)
            for (int k = 0; k < 8; ++k)
                sums[k] += row[i + k];
        for (; i < words; ++i)
            sums[0] += row[i];
    }
    uint64_t total = 0;
    for (uint64_t s : sums)
        total += s;
    return total;
}

volatile uint64_t gSink;

// Median pass and stream times of the last ShareOfStream, and the fastest
// pass, in milliseconds.
double gPassMs = 0, gStreamMs = 0, gFastestPassMs = 0;

// Share of stream bandwidth: median over pairs of stream time / pass time.
double ShareOfStream(const DiskLayer& layer, int repeats, const std::function<void()>& pass,
                     const std::function<void()>& before = {}) {
    auto timedPass = [&] {
        if (before) before();
        return Seconds(pass);
    };
    timedPass();  // warm-up
    gSink = StreamSum(layer);
    std::vector<double> ratios, passes, streams;
    for (int i = 0; i < repeats; ++i) {
        const double passTime = timedPass();
        const double streamTime = Seconds([&] { gSink = StreamSum(layer); });
        ratios.push_back(streamTime / passTime);
        passes.push_back(passTime * 1e3);
        streams.push_back(streamTime * 1e3);
    }
    gPassMs = Median(passes);
    gStreamMs = Median(streams);
    gFastestPassMs = *std::min_element(passes.begin(), passes.end());
    return Median(ratios);
}

// The rows a host paints from: every row of the picture distinct, as a
// layer's rows are (one row painted over and over would stay in cache).
struct PaintSource {
    std::vector<float> values;
    std::vector<uint8_t> codes, mask;
    int32_t colours[256];
    PaintSource()
        : values(std::size_t{kPaintSide} * kPaintSide), codes(values.size()), mask(kPaintSide, 1) {
        uint32_t seed = 7;
        for (std::size_t i = 0; i < values.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            values[i] = static_cast<float>(seed >> 8 & 1023) / 1000.0f;
            codes[i] = static_cast<uint8_t>(1 + (seed >> 12) % 11);
        }
        for (std::size_t i = 17; i < values.size(); i += 4099)
            values[i] = -9999.0f;
        for (int32_t c = 0; c < kPaintSide; c += 97)
            mask[static_cast<std::size_t>(c)] = 0;
        for (int i = 0; i < 256; ++i)
            colours[i] = i * 0x030507;
    }
};

// Pixels per second painting whole pictures as a host does: start a bitmap,
// add every row, complete it and dispose of it, page faults and all. With
// firstOfItsSize the memory kept from the picture before is given back
// first (untimed), so every picture is a new mapping; otherwise the host's
// steady state, a picture of the size it just disposed of.
double PaintRate(const PaintSource& source, int repeats, bool classified, bool maskAndHighlight,
                 bool firstOfItsSize) {
    const uint8_t* maskRow = maskAndHighlight ? source.mask.data() : nullptr;
    if (maskAndHighlight) {
        LayerLiveReport(nullptr, 0.5f);
        LayerLiveReportAddItem(0.25f);
    }
    auto paint = [&] {
        StartBuildClassifiedBitmap(kPaintSide, kPaintSide);
        for (int32_t r = 0; r < kPaintSide; ++r) {
            const std::size_t at = static_cast<std::size_t>(r) * kPaintSide;
            const float* liveRow = maskAndHighlight ? source.values.data() + at : nullptr;
            if (classified)
                AddClassifiedBitmapRow(source.codes.data() + at, source.colours, maskRow, liveRow,
                                       nullptr);
            else
                AddGrayBitmapRow(source.values.data() + at, maskRow, liveRow, nullptr);
        }
        DisposeLayerBitmap(CompleteBuildBitmap(0, 0, 1, -1));
    };
    paint();
    std::vector<double> rates;
    for (int i = 0; i < repeats; ++i) {
        if (firstOfItsSize) ReleaseKeptPixels();
        rates.push_back(double(kPaintSide) * kPaintSide / Seconds(paint));
    }
    return Median(rates);
}

// PERF_PASSES_ONLY=name limits the run to one pass (for profiling).
// (or a comma-separated list of names).
bool Wanted(const char* name) {
    const char* only = std::getenv("PERF_PASSES_ONLY");
    if (!only) return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + name + ",") != std::string::npos;
}

// A pass's share of the stream loop's bandwidth: the bytes it moves per cell
// (reads and writes) over its time, against the stream loop's 4 bytes per
// cell over its own time in the same pair. streamShare is stream time / pass
// time, the median over the pairs.
void Report(const char* name, double streamShare, int bytesPerCell) {
    std::printf("%s %.3f %.3f %.3f %d %.3f\n", name, streamShare * bytesPerCell / 4.0, gPassMs,
                gStreamMs, bytesPerCell, gFastestPassMs);
}

}  // namespace

int main(int argc, char** argv) {
    // PERF_PASSES_TARGETS=mask limits the instruction sets the walks may use
    // (Highway's target bits), to compare them.
    if (const char* targets = std::getenv("PERF_PASSES_TARGETS")) {
        hwy::SetSupportedTargetsForTest(std::strtoll(targets, nullptr, 0));
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
    }
    // PERF_PASSES_SMALL_PAGES=1: no transparent huge pages for this process,
    // as on a kernel that grants none.
    if (const char* small = std::getenv("PERF_PASSES_SMALL_PAGES"); small && *small == '1')
        prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    DiskLayer* layer = MakeLayer();
    DiskLayer* scaled = MakeLayer();
    CurrentMask noMask;
    std::vector<uint16_t> flags(1000);

    if (Wanted("statistics_smooth")) {
        DiskLayer* smooth = MakeSmoothLayer();
        Report("statistics_smooth",
               ShareOfStream(*smooth, repeats, [&] { ComputeStatistics(*smooth, noMask); }), 8);
        DestroyLayer(smooth);
    }
    if (Wanted("statistics"))
        Report("statistics",
               ShareOfStream(*layer, repeats, [&] { ComputeStatistics(*layer, noMask); }), 8);
    // The range and whole-number walk alone (an opening makes it while reading).
    if (Wanted("range_walk"))
        Report("range_walk",
               ShareOfStream(*layer, repeats, [&] { gSink = ScanValidValues(*layer).any; }), 4);
    // One counter increment per cell into four tables of 128 bins (the bin a
    // hash of the cell's bits), nothing else: the floor of any histogram walk
    // that counts cell by cell.
    if (Wanted("increments_only")) {
        int32_t counts[4][129] = {};
        Report("increments_only",
               ShareOfStream(*layer, repeats,
                             [&] {
                                 for (int32_t r = 0; r < layer->height; ++r) {
                                     const auto* cells =
                                         reinterpret_cast<const uint32_t*>(layer->rows[r]);
                                     for (int32_t c = 0; c + 4 <= layer->width; c += 4)
                                         for (int32_t t = 0; t < 4; ++t)
                                             ++counts[t][(cells[c + t] * 2654435761u) >> 25];
                                 }
                                 gSink = static_cast<uint64_t>(counts[0][0]);
                             }),
               4);
    }
    // Rescaling an already rescaled grid is the same walk every time.
    if (Wanted("normalize"))
        Report("normalize", ShareOfStream(*scaled, repeats, [&] { NormalizeValues(*scaled); }), 12);
    if (Wanted("mark_classified"))
        Report("mark_classified",
               ShareOfStream(*layer, repeats, [&] { MarkClassifiedData(*layer); }), 5);
    if (Wanted("categories"))
        Report("categories",
               ShareOfStream(*layer, repeats, [&] { GetCategories(layer, flags.data()); }), 4);
    CurrentMask mask;
    if (Wanted("fresh_mask"))
        Report("fresh_mask",
               ShareOfStream(
                   *layer, repeats, [&] { SetCurrentMask(mask, layer, 42); },
                   [&] { ClearMask(mask); }),
               5);
    ClearMask(mask);
    DestroyLayer(layer);
    DestroyLayer(scaled);

    // A new bitmap's memory touched once per page and nothing painted: the
    // bound of a first picture of its size.
    if (Wanted("fresh_bitmap")) {
        auto touch = [] {
            ReleaseKeptPixels();
            StartBuildClassifiedBitmap(kPaintSide, kPaintSide);
            void* bitmap = CompleteBuildBitmap(0, 0, 1, -1);
            int32_t w = 0, h = 0, stride = 0;
            auto* pixels = const_cast<uint8_t*>(GetBitmapPixels(bitmap, &w, &h, &stride));
            for (std::size_t at = 0; pixels && at < static_cast<std::size_t>(h) * stride;
                 at += 4096)
                pixels[at] = 1;
            DisposeLayerBitmap(bitmap);
        };
        touch();
        std::vector<double> rates;
        for (int i = 0; i < repeats; ++i)
            rates.push_back(double(kPaintSide) * kPaintSide / Seconds(touch));
        std::printf("fresh_bitmap %.0f\n", Median(rates));
    }
    const struct {
        const char* name;
        bool classified, masked, first;
    } paintings[] = {
        {"paint_grey", false, false, false},       {"paint_classified", true, false, false},
        {"paint_grey_masked", false, true, false}, {"paint_classified_masked", true, true, false},
        {"paint_grey_first", false, false, true},  {"paint_classified_first", true, false, true},
    };
    bool anyPainting = false;
    for (const auto& p : paintings)
        anyPainting = anyPainting || Wanted(p.name);
    if (!anyPainting) return 0;
    const PaintSource source;
    for (const auto& p : paintings)
        if (Wanted(p.name))
            std::printf("%s %.0f\n", p.name,
                        PaintRate(source, repeats, p.classified, p.masked, p.first));
    return 0;
}
