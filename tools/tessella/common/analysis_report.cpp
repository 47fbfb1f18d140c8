#include "common/analysis_report.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tessella::cli {

std::optional<MaskArgument> ParseMaskSpec(const std::string& text) {
    const std::size_t at = text.rfind('=');
    if (at == std::string::npos || at == 0 || at + 1 == text.size()) return std::nullopt;
    MaskArgument parsed;
    parsed.path = text.substr(0, at);
    const char* first = text.data() + at + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, parsed.value);
    if (error != std::errc() || end != last) return std::nullopt;
    return parsed;
}

bool ApplyMask(const MaskArgument& parsed, const char* command) {
    LayerHandle* source = OpenDataLayer(parsed.path.c_str());
    if (!source) {
        std::fprintf(stderr, "tessella %s: cannot open %s as a raster layer\n", command,
                     parsed.path.c_str());
        return false;
    }
    SetCurrentMask(source, parsed.value);
    SetCurrentMaskMode(1);
    LayerDispose(source);  // the mask outlives the layer it came from
    if (!HasDataMask()) {
        std::fprintf(stderr, "tessella %s: cannot make a mask from %s\n", command,
                     parsed.path.c_str());
        return false;
    }
    return true;
}

void PrintMaskSummary(std::FILE* out, const MaskArgument& parsed) {
    int32_t left = 0, top = 0, width = 0, height = 0;
    GetCurrentMaskBounds(&left, &top, &width, &height);
    bool any = false;
    for (int32_t r = top; r < top + height && !any; ++r)
        for (int32_t c = left; c < left + width && !any; ++c)
            any = !IsMasked(c, r);
    std::fprintf(out, "  mask:          cells of %s holding %d\n", parsed.path.c_str(),
                 parsed.value);
    if (any)
        std::fprintf(out, "  mask bounds:   columns %d to %d, rows %d to %d (%d x %d)\n", left,
                     left + width - 1, top, top + height - 1, width, height);
    else
        std::fprintf(out, "  mask bounds:   no cell holds %d: nothing is counted\n", parsed.value);
}

void DropMask() {
    ClearMask();
    SetCurrentMaskMode(0);
}

void PrintCategories(std::FILE* out, LayerHandle* handle) {
    uint16_t flags[1000];
    LayerGetCategories(handle, flags);
    // The engine says which codes occur; the counts are read here from the
    // rows, by the engine's own rule of a valid value.
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    const float noData = LayerGetNoData(handle);
    std::vector<int64_t> counts(1000, 0);
    std::vector<float> row(static_cast<std::size_t>(width > 0 ? width : 1));
    for (int32_t r = 0; r < height; ++r) {
        LayerGetFloatRow(handle, r, row.data());
        for (int32_t c = 0; c < width; ++c) {
            const float v = row[c];
            if (!(v > -1.0f && v < 1000.0f) || v == noData || v == -9999.0f) continue;
            ++counts[static_cast<int>(v)];
        }
    }
    int present = 0;
    for (int k = 0; k < 1000; ++k)
        present += flags[k] ? 1 : 0;
    std::fprintf(out, "  categories:    %d (codes 0 to 999)\n", present);
    for (int k = 0; k < 1000; ++k)
        if (flags[k])
            std::fprintf(out, "    %3d  %lld cells\n", k, static_cast<long long>(counts[k]));
}

std::optional<double> ParseNumber(const std::string& text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace tessella::cli
