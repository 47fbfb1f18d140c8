// Demo step: write the sample, save it in the engine's own format, and show
// what the engine reads from each file.
#include <cstdio>

#include "common/layer_report.h"
#include "demo/demo_sample.h"
#include "demo/demo_steps.h"

namespace tessella::cli {

bool DemoLayers(DemoSample& sample) {
    sample.elevationTif = sample.dir + "/elevation.tif";
    sample.classesTif = sample.dir + "/classes.tif";
    sample.elevationRlg = sample.dir + "/elevation.rlg";
    if (!WriteSampleElevation(sample.elevationTif) || !WriteSampleClasses(sample.classesTif))
        return false;

    LayerHandle* elevation = OpenDataLayer(sample.elevationTif.c_str());
    if (!elevation) {
        std::fprintf(stderr, "tessella demo: cannot open %s\n", sample.elevationTif.c_str());
        return false;
    }
    LayerSaveFast(elevation, sample.elevationRlg.c_str());
    LayerDispose(elevation);

    for (const std::string* path :
         {&sample.elevationTif, &sample.classesTif, &sample.elevationRlg}) {
        LayerHandle* handle = OpenDataLayer(path->c_str());
        if (!handle) {
            std::fprintf(stderr, "tessella demo: cannot open %s as a raster layer\n",
                         path->c_str());
            return false;
        }
        PrintLayerInfo(stdout, *path, handle);
        std::printf("\n");
        LayerDispose(handle);
    }
    return true;
}

}  // namespace tessella::cli
