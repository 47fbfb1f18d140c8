// How values are spread over a ramp or a colour channel, in the terms users
// know: the values' minimum to maximum, a cumulative cut (the 2nd to the
// 98th percentile), or the mean give or take N standard deviations.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessella::maps {

struct Stretch {
    enum class Kind { MinMax, Cut, StdDev };
    Kind kind = Kind::MinMax;
    double low = 0, high = 100;  // percentiles of a cut
    double deviations = 2;       // N of stddev N
};

// "minmax", "LOW,HIGH" (percentiles, 0 <= LOW < HIGH <= 100) or "stddev N"
// (also "stddev,N" and "stddev:N", 0 < N <= 100). Empty on a malformed text.
std::optional<Stretch> ParseStretch(const std::string& text);

// The default of colour imagery: the 2 to 98 % cumulative cut.
inline Stretch ImageryStretch() {
    return Stretch{Stretch::Kind::Cut, 2, 98, 2};
}

// The span a stretch gives over a sample of the valid, finite values (it is
// reordered); `fallback` (the values' minimum and maximum) for MinMax and for
// an empty sample. StdDev spans are clipped to the fallback.
std::pair<double, double> StretchSpan(const Stretch& stretch, std::vector<float>& sample,
                                      std::pair<double, double> fallback);

}  // namespace tessella::maps
