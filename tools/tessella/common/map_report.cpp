/*
 * Copies a map's report items into strings and splits those of several lines.
 */
#include "common/map_report.h"

#include <algorithm>

namespace tessella::cli {

std::string MapReportItem(TessellaMap* map, const char* item) {
    return TessellaMapGetReport(map, item);
}

std::vector<std::string> MapReportLines(TessellaMap* map, const char* item) {
    const std::string text = MapReportItem(map, item);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a newline, so the end is capped at the text's size. "a\n\nb\n"
        // gives "a", "" and "b".
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace tessella::cli
