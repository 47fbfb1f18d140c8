// Exports: the histogram of one window of a larger raster over the whole one's range.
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

}  // extern "C"
