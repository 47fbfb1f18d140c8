// The picture library's report items as the program prints them.
#pragma once

#include <string>
#include <vector>

#include "tessella_maps.h"

namespace tessella::cli {

// One item of the last paint's report, copied out of the library's text.
std::string MapReportItem(TessellaMap* map, const char* item);
// An item of several lines ("warnings", "written"), one entry a line.
std::vector<std::string> MapReportLines(TessellaMap* map, const char* item);

}  // namespace tessella::cli
