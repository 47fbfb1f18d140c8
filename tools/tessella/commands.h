// The subcommands of the tessella program. Each lives in a file of its own;
// main.cpp lists them.
#pragma once

#include <string>
#include <vector>

namespace tessella::cli {

using Args = std::vector<std::string>;

// Each returns the process exit code; errors go to stderr.
int RunInfo(const Args& args);
int RunDemo(const Args& args);

// Steps of `tessella demo`, one per area of the engine, run in order on the
// folder holding the sample. Each prints what it made and returns false when
// something failed.
struct DemoSample {
    std::string dir;
    std::string elevationTif;  // Float32 GeoTIFF, projected, with no-data cells
    std::string classesTif;    // Byte class raster
    std::string elevationRlg;  // the elevation in the engine's own format
};
bool DemoLayers(DemoSample& sample);

// Analysis commands and demo step.
int RunQuery(const Args& args);
// A point query, the categories of the class raster and a masked statistic.
bool DemoAnalysis(DemoSample& sample);

// Conversion commands and demo step.
int RunConvert(const Args& args);
bool DemoConversion(DemoSample& sample);

// Display commands and demo step.
int RunRender(const Args& args);
int RunOverlay(const Args& args);
// Pictures of the sample: elevation in grey under a vector overlay written
// by the demo, the classes in colour, and highlighted classes.
bool DemoDisplay(DemoSample& sample);

}  // namespace tessella::cli
