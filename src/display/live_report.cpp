// Live values live in one C-runtime block, replaced or grown whole.
#include "display/live_report.h"

#include <cstdlib>

namespace tessella {

// Keeps the report's live values in one malloc block that the report owns, either replaced by a
// single value or grown by one. When memory runs out, the old values and their count stay as they
// were.
void ReplaceLiveValues(LiveReport& report, float value) {
    auto* values = static_cast<float*>(std::malloc(sizeof(float)));
    if (!values) return;
    values[0] = value;
    std::free(report.liveValues);
    report.liveValues = values;
    report.liveCount = 1;
}

void AddLiveValue(LiveReport& report, float value) {
    // A negative count is treated as an empty list.
    if (report.liveCount < 0) report.liveCount = 0;
    if (report.liveCount == INT32_MAX) return;
    const std::size_t count = static_cast<std::size_t>(report.liveCount) + 1;
    // The result goes into a variable of its own, because on failure realloc returns null and
    // leaves the old block alive. A null block is simply allocated, so the first value needs no
    // special case.
    auto* values = static_cast<float*>(std::realloc(report.liveValues, count * sizeof(float)));
    if (!values) return;
    values[count - 1] = value;
    report.liveValues = values;
    report.liveCount = static_cast<int32_t>(count);
}

void SetLiveClassRange(LiveReport& report, int32_t low, int32_t high) {
    report.liveClassLow = low;
    report.liveClassHigh = high;
}

}  // namespace tessella
