// Steps of `tessella demo`, one per area of the engine, run in order on the
// folder holding the sample. Each prints what it made and returns false when
// something failed.
#pragma once

#include <string>

namespace tessella::cli {

struct DemoSample {
    std::string dir;
    std::string elevationTif;  // Float32 GeoTIFF, projected, with no-data cells
    std::string classesTif;    // Byte class raster
    std::string elevationRlg;  // the elevation in the engine's own format
};
bool DemoLayers(DemoSample& sample);
// A point query, the categories of the class raster and a masked statistic.
bool DemoAnalysis(DemoSample& sample);
bool DemoConversion(DemoSample& sample);
// Pictures of the sample: elevation in grey under a vector overlay written
// by the demo, the classes in colour, and highlighted classes.
bool DemoDisplay(DemoSample& sample);

}  // namespace tessella::cli
