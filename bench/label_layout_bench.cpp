// Markers with labels beside markers alone: a crowd of labelled points of
// which only a handful of labels find room must cost about what drawing the
// markers costs, however many points there are. The picture is made once per
// iteration, as a picture is painted once per request.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "maps/label_layout.h"
#include "maps/point_markers.h"

namespace {

using namespace tessella::maps;

constexpr int kWidth = 1200;
constexpr int kHeight = 900;

const std::vector<MarkerPoint>& Points(std::size_t count) {
    static std::vector<MarkerPoint> points;
    if (points.size() != count) {
        std::mt19937 random(11);
        // A crowd in the middle with a clear border, where the labels of the
        // outermost points find room.
        std::uniform_real_distribution<double> x(100, kWidth - 100), y(60, kHeight - 60),
            priority(0, 100);
        points.clear();
        for (std::size_t i = 0; i < count; ++i)
            points.push_back({x(random),
                              y(random),
                              "Site " + std::to_string(i),
                              {200, 40, 40, 255},
                              priority(random)});
    }
    return points;
}

void Draw(benchmark::State& state, bool labels) {
    const std::vector<MarkerPoint>& points = Points(static_cast<std::size_t>(state.range(0)));
    std::vector<uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    const PixelArea area{pixels.data(), kWidth, kHeight, kWidth * 4};
    const MapFrame frame;  // map units are pixels
    TextRenderer text(12);
    if (labels && !text.Available()) {
        state.SkipWithError("no font for the labels");
        return;
    }
    std::size_t leftOut = points.size();
    for (auto _ : state) {
        leftOut = DrawMarkers(area, frame, points, labels ? &text : nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["placed"] = static_cast<double>(labels ? points.size() - leftOut : 0);
}

void MarkersOnly(benchmark::State& state) {
    Draw(state, false);
}

void MarkersAndLabels(benchmark::State& state) {
    Draw(state, true);
}

// The layout alone, widths known: what is left once the text is measured
// only for labels that may be placed.
void LayoutOnly(benchmark::State& state) {
    const std::vector<MarkerPoint>& points = Points(static_cast<std::size_t>(state.range(0)));
    std::vector<LabelWanted> wanted;
    std::vector<LabelBox> markers;
    for (const MarkerPoint& p : points) {
        const int c = static_cast<int>(p.x), r = static_cast<int>(p.y);
        wanted.push_back({c, r, 60, 11, 3, p.priority});
        markers.push_back({c - 4, r - 4, c + 5, r + 5});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PlaceLabels(wanted, kWidth, kHeight, markers));
}

BENCHMARK(MarkersOnly)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(MarkersAndLabels)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(LayoutOnly)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
