// Exports: what the windows of a larger raster contribute to the whole one's
// histogram: counts over its range, or whole values binned once it is known.
#include "engine/guard.h"
#include "layer/window_figures.h"
#include "tessella.h"

using namespace tessella;

extern "C" {

TESSELLA_API int32_t LayerCountHistogram(LayerHandle* handle, float minValue, float maxValue,
                                         int64_t* counts) {
    if (!counts) return 0;
    for (int bin = 0; bin < 128; ++bin)
        counts[bin] = 0;
    if (!handle || !handle->layer) return 0;
    return Guard(int32_t{0}, [&] {
        return CountHistogramInRange(*handle->layer, minValue, maxValue, counts) ? 1 : 0;
    });
}

TESSELLA_API int32_t LayerCountWholeValues(LayerHandle* handle, int32_t lowest, int32_t span,
                                           int64_t* counts) {
    if (!handle || !handle->layer) return 0;
    return Guard(int32_t{0},
                 [&] { return CountWholeValues(*handle->layer, lowest, span, counts) ? 1 : 0; });
}

TESSELLA_API int32_t HistogramOfWholeValues(int32_t lowest, int32_t span, const int64_t* counts,
                                            float minValue, float maxValue, int64_t* histogram) {
    if (!histogram) return 0;
    return Guard(int32_t{0}, [&] {
        return tessella::HistogramOfWholeValues(lowest, span, counts, minValue, maxValue, histogram)
                   ? 1
                   : 0;
    });
}

}  // extern "C"
