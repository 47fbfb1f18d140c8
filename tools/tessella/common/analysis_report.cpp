/*
 * Turns a mask argument into the engine's current mask, counts the class codes of a layer, and
 * writes both as text or JSON. The mask is state inside the engine, not in these functions:
 * ApplyMask installs it, SummariseMask reads it back and DropMask removes it, so a summary has to
 * be taken between the two. Class counts travel as a plain vector that CountCategories fills and
 * NameClasses labels before the printing and JSON functions read it.
 */
#include "common/analysis_report.h"
#include "common/layer_open.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tessella::cli {

// "a=b.tif=7" gives the path "a=b.tif" and the value 7. An empty path or value is refused, and so
// is text after the number, as in "7x", a leading plus sign, which from_chars does not take, or a
// number beyond 32 bits.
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
        std::fprintf(stderr, "tessella %s: %s\n", command,
                     WithEngineReason("cannot open " + parsed.path + " as a raster layer").c_str());
        return false;
    }
    SetCurrentMask(source, parsed.value);
    SetCurrentMaskMode(1);
    LayerDispose(source);  // the mask outlives the layer it came from
    // Neither setter's outcome is looked at above, so asking for the mask afterwards is how a
    // failure to build one is noticed.
    if (!HasDataMask()) {
        std::fprintf(stderr, "tessella %s: cannot make a mask from %s\n", command,
                     parsed.path.c_str());
        return false;
    }
    return true;
}

// The argument only labels the summary; bounds and cells come from whichever mask the engine holds
// now. The scan stops at the first cell inside, and goes through the whole bounds only when there
// is none.
MaskSummary SummariseMask(const MaskArgument& mask) {
    MaskSummary summary;
    summary.mask = mask;
    GetCurrentMaskBounds(&summary.left, &summary.top, &summary.width, &summary.height);
    for (int32_t r = summary.top; r < summary.top + summary.height && !summary.anyInside; ++r)
        for (int32_t c = summary.left; c < summary.left + summary.width && !summary.anyInside; ++c)
            summary.anyInside = !IsMasked(c, r);
    return summary;
}

void PrintMaskSummary(std::FILE* out, const MaskSummary& s) {
    std::fprintf(out, "  mask:          cells of %s holding %d\n", s.mask.path.c_str(),
                 s.mask.value);
    if (s.anyInside)
        std::fprintf(out, "  mask bounds:   columns %d to %d, rows %d to %d (%d x %d)\n", s.left,
                     s.left + s.width - 1, s.top, s.top + s.height - 1, s.width, s.height);
    else
        std::fprintf(out, "  mask bounds:   no cell holds %d: nothing is counted\n", s.mask.value);
}

void PrintMaskSummary(std::FILE* out, const MaskArgument& mask) {
    PrintMaskSummary(out, SummariseMask(mask));
}

nlohmann::json MaskJson(const MaskSummary& s) {
    nlohmann::json out = {{"path", s.mask.path}, {"value", s.mask.value}};
    out["bounds"] = s.anyInside ? nlohmann::json{{"left", s.left},
                                                 {"top", s.top},
                                                 {"width", s.width},
                                                 {"height", s.height}}
                                : nlohmann::json(nullptr);
    return out;
}

void DropMask() {
    ClearMask();
    SetCurrentMaskMode(0);
}

std::vector<ClassCount> CountCategories(LayerHandle* handle) {
    uint16_t flags[1000];
    LayerGetCategories(handle, flags);
    // The engine says which codes occur; the counts are read here from the
    // rows, by the engine's own rule of a valid value.
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    const float noData = LayerGetNoData(handle);
    std::vector<long long> counts(1000, 0);
    // At least one element, so that data() points at real storage even for a layer of no width.
    std::vector<float> row(static_cast<std::size_t>(width > 0 ? width : 1));
    for (int32_t r = 0; r < height; ++r) {
        LayerGetFloatRow(handle, r, row.data());
        for (int32_t c = 0; c < width; ++c) {
            const float v = row[static_cast<std::size_t>(c)];
            // Written as a negated range so that NaN, which fails both comparisons, is skipped
            // too. The test must come before the cast, which is undefined for values that do not
            // fit. The cast drops the fraction: 12.9 counts under 12 and -0.5 under 0, while 1000
            // is left out.
            if (!(v > -1.0f && v < 1000.0f) || !TessellaCellIsValid(v, noData)) continue;
            ++counts[static_cast<std::size_t>(v)];
        }
    }
    std::vector<ClassCount> present;
    // The engine's flag decides whether a code is listed, not the count made here.
    for (int k = 0; k < 1000; ++k)
        if (flags[k]) present.push_back({k, counts[static_cast<std::size_t>(k)]});
    return present;
}

// A code without a name in the file keeps the name it had; when the file names a code twice, the
// later name stays.
void NameClasses(std::vector<ClassCount>& classes, const std::vector<maps::ClassName>& names) {
    for (ClassCount& c : classes)
        for (const maps::ClassName& n : names)
            if (n.code == c.code) c.name = n.name;
}

void PrintClassCount(std::FILE* out, const ClassCount& c) {
    std::fprintf(out, "    %3d  %lld cells%s%s\n", c.code, c.cells, c.name.empty() ? "" : "  ",
                 c.name.c_str());
}

void PrintCategories(std::FILE* out, const std::vector<ClassCount>& categories) {
    std::fprintf(out, "  categories:    %zu (codes 0 to 999)\n", categories.size());
    for (const ClassCount& c : categories)
        PrintClassCount(out, c);
}

void PrintCategories(std::FILE* out, LayerHandle* handle) {
    PrintCategories(out, CountCategories(handle));
}

nlohmann::json ClassCountJson(const ClassCount& c) {
    nlohmann::json entry = {{"code", c.code}, {"cells", c.cells}};
    if (!c.name.empty()) entry["name"] = c.name;
    return entry;
}

nlohmann::json CategoriesJson(const std::vector<ClassCount>& categories) {
    nlohmann::json list = nlohmann::json::array();
    for (const ClassCount& c : categories)
        list.push_back(ClassCountJson(c));
    return list;
}

// from_chars takes no leading plus sign, so one is stepped over: "+2.5" gives 2.5. It does accept
// "inf" and "nan", which the finite test turns away. Empty text, trailing characters and overflow
// such as "1e999" give nullopt.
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
