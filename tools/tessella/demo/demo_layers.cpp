// Demo step: write the sample, save it in the engine's own format, and show
// what the engine reads from each file.
#include <cstdio>

#include "common/layer_description.h"
#include "common/layer_open.h"
#include "demo/demo_sample.h"
#include "demo/demo_steps.h"

namespace tessella::cli {

// Stores the three paths in the sample before anything else. The analysis, conversion and display
// steps read them from there, so this step has to come first in kDemoSteps.
bool DemoLayers(DemoSample& sample) {
    sample.elevationTif = sample.dir + "/elevation.tif";
    sample.classesTif = sample.dir + "/classes.tif";
    sample.elevationRlg = sample.dir + "/elevation.rlg";
    if (!WriteSampleElevation(sample.elevationTif) || !WriteSampleClasses(sample.classesTif))
        return false;

    LayerHandle* elevation = OpenDataLayer(sample.elevationTif.c_str());
    if (!elevation) {
        std::fprintf(stderr, "tessella demo: %s\n",
                     WithEngineReason("cannot open " + sample.elevationTif).c_str());
        return false;
    }
    // The engine's own file is made from the GeoTIFF just written, so the loop below describes the
    // same elevation from two formats.
    LayerSaveFast(elevation, sample.elevationRlg.c_str());
    LayerDispose(elevation);

    for (const std::string* path :
         {&sample.elevationTif, &sample.classesTif, &sample.elevationRlg}) {
        // Declared before the handle, so in each round the layer is released first and its source
        // after it.
        BandSource source;
        if (PrepareSource("tessella demo", *path, 0, source) != 0) return false;
        // LayerPointer owns the layer; handle.get() merely lends it to DescribeLayer.
        LayerPointer handle(OpenSourceLayer("tessella demo", source, false));
        if (!handle) return false;
        PrintDescription(stdout, DescribeLayer(source, handle.get(), false));
        std::printf("\n");
    }
    return true;
}

}  // namespace tessella::cli
