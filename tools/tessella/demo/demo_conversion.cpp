// Demo step: convert the sample into every format the engine writes and
// open each result again.
#include <cstdio>
#include <string>

#include "common/layer_open.h"
#include "convert/convert_report.h"
#include "demo/demo_steps.h"
#include "tessella.h"

namespace tessella::cli {

namespace {

// One conversion and how to verify it: the flags are copied into the request, and they also decide
// how the result is opened again.
struct DemoConversionStep {
    const char* output;  // file name in the demo folder
    bool classified;
    bool bins;
    bool stream;
    const char* what;
};

// The first four rows convert the elevation sample, the last three the classes sample. Output
// names must stay distinct, since the rows share one folder and a repeated name would replace an
// earlier result.
const DemoConversionStep kConversions[] = {
    {"elevation-float.tif", false, false, false, "Float32 GeoTIFF"},
    {"elevation-stream.tif", false, false, true, "DEFLATE GeoTIFF, streamed"},
    {"elevation.asc", false, false, false, "ASCII grid"},
    {"elevation.flt", false, false, false, "float grid with .hdr"},
    {"classes-bins.tif", true, true, false, "Byte GeoTIFF of the bins"},
    {"classes-stream.tif", true, false, true, "Int16 DEFLATE GeoTIFF, streamed"},
    {"classes.asc", true, false, false, "ASCII grid of class codes"},
};

}  // namespace

// Stops at the first conversion or reopening that fails. The false return makes RunDemo exit with
// 1 before Keep(), so its remover deletes what the demo wrote.
bool DemoConversion(DemoSample& sample) {
    std::printf("conversions\n");
    for (const DemoConversionStep& step : kConversions) {
        ConvertRequest request;
        request.input = step.classified ? sample.classesTif : sample.elevationTif;
        request.output = sample.dir + "/" + step.output;
        request.classified = step.classified;
        request.bins = step.bins;
        request.stream = step.stream;
        if (ConvertAndReport(request, false, "tessella demo") != 0) return false;

        // Only the bin image and the streamed codes are reopened as classes. For classes.asc both
        // flags are false, so it opens as a data layer and its value range is printed instead.
        const bool asClasses = step.classified && (step.bins || step.stream);
        LayerHandle* again = asClasses ? OpenClassifiedLayer(request.output.c_str())
                                       : OpenDataLayer(request.output.c_str());
        if (!again) {
            std::fprintf(stderr, "tessella demo: %s\n",
                         WithEngineReason("cannot open " + request.output + " again").c_str());
            return false;
        }
        int32_t width = 0, height = 0;
        GetLayerSize(again, &width, &height);
        float minValue = 0, maxValue = 0;
        GetLayerValueRange(again, &minValue, &maxValue);
        if (asClasses)
            std::printf("  %-22s %-32s %d x %d, class codes\n", step.output, step.what, width,
                        height);
        else
            std::printf("  %-22s %-32s %d x %d, values %.2f .. %.2f\n", step.output, step.what,
                        width, height, minValue, maxValue);
        // Each pass owns the handle it opened and releases it here, before the next conversion
        // starts.
        LayerDispose(again);
    }
    std::printf("\n");
    return true;
}

}  // namespace tessella::cli
