// The live values: the set of values a display row keeps in full colour while
// every other coloured cell is washed out, optionally limited to a range of
// class codes.
#pragma once

#include <cstdint>

namespace tessella {

struct LiveReport {
    float* liveValues = nullptr;  // C-runtime block of liveCount entries, or null
    int32_t liveCount = 0;
    int32_t liveClassLow = 0;  // 0: no class filter
    int32_t liveClassHigh = 0;
};

// The set becomes the single value. When the new block cannot be had the set
// stays as it was.
void ReplaceLiveValues(LiveReport& report, float value);
// Appends a value; the set stays as it was when the block cannot grow.
void AddLiveValue(LiveReport& report, float value);
// Bounds are taken as given: low above high keeps every class out.
void SetLiveClassRange(LiveReport& report, int32_t low, int32_t high);

// Whether a coloured pixel keeps its colour: its live value is in the set and,
// when a class filter is set and a class row is given, its class byte lies
// within the bounds. NaN never matches.
inline bool IsLive(const LiveReport& report, float value, const uint8_t* classRow, int32_t i) {
    for (int32_t j = 0; j < report.liveCount; ++j) {
        if (report.liveValues[j] != value) continue;
        if (report.liveClassLow == 0 || !classRow) return true;
        const int32_t code = classRow[i];
        if (report.liveClassLow <= code && code <= report.liveClassHigh) return true;
    }
    return false;
}

}  // namespace tessella
