/*
 * Turns a stretch setting written as text into a checked request, and that request into the low
 * and high values of a span. Parsing accepts a plain min-max, a number of standard deviations or a
 * pair of percentages, and gives nothing for other text. The span is then worked out from a sample
 * of values, with the caller's fallback span as the answer when the sample cannot serve.
 */
#include "maps/stretch.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessella::maps {

namespace {

bool ParseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// The sample must not be empty, or size - 1 wraps round, and must hold no NaN, which breaks the
// ordering. The rank is cut to a whole index: 25 percent of 11 values gives 2.5, so sorted[2].
// Only that element is sure to be in its sorted place afterwards.
double Percentile(std::vector<float>& sorted, double percent) {
    const std::size_t k = static_cast<std::size_t>(std::clamp(percent / 100.0, 0.0, 1.0) *
                                                   static_cast<double>(sorted.size() - 1));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
    return static_cast<double>(sorted[k]);
}

}  // namespace

std::optional<Stretch> ParseStretch(const std::string& text) {
    Stretch stretch;
    if (text == "minmax") return stretch;
    if (text.rfind("stddev", 0) == 0 && text.size() > 7 &&
        (text[6] == ' ' || text[6] == ',' || text[6] == ':')) {
        stretch.kind = Stretch::Kind::StdDev;
        if (ParseNumber(text.substr(7), stretch.deviations) && stretch.deviations > 0 &&
            stretch.deviations <= 100)
            return stretch;
        return std::nullopt;
    }
    const std::size_t comma = text.find(',');
    stretch.kind = Stretch::Kind::Cut;
    // "2,98" passes, but "2, 98" fails because from_chars skips no spaces. A NaN fails the
    // comparisons.
    if (comma != std::string::npos && ParseNumber(text.substr(0, comma), stretch.low) &&
        ParseNumber(text.substr(comma + 1), stretch.high) && 0 <= stretch.low &&
        stretch.low < stretch.high && stretch.high <= 100)
        return stretch;
    return std::nullopt;
}

std::pair<double, double> StretchSpan(const Stretch& stretch, std::vector<float>& sample,
                                      std::pair<double, double> fallback) {
    if (sample.empty() || stretch.kind == Stretch::Kind::MinMax) return fallback;
    if (stretch.kind == Stretch::Kind::Cut) {
        const double low = Percentile(sample, stretch.low);
        const double high = Percentile(sample, stretch.high);
        if (std::isfinite(low) && std::isfinite(high)) return {low, high};
        return fallback;
    }
    double sum = 0, squares = 0;
    for (float v : sample)
        sum += v;
    const double mean = sum / static_cast<double>(sample.size());
    for (float v : sample)
        squares += (v - mean) * (v - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(sample.size()));
    // Never wider than the fallback: mean 50, deviation 10 and 2 deviations within 0 to 60 give 30
    // to 60.
    return {std::max(fallback.first, mean - stretch.deviations * deviation),
            std::min(fallback.second, mean + stretch.deviations * deviation)};
}

}  // namespace tessella::maps
