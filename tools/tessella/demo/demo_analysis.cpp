// Demo step: a point query on the elevation, by map position and by
// longitude and latitude, the classes present, and the elevation range
// inside one class through the engine's mask.
#include <cstdio>

#include "common/analysis_report.h"
#include "common/layer_open.h"
#include "common/layer_report.h"
#include "demo/demo_sample.h"
#include "demo/demo_steps.h"
#include "query/point_query.h"

namespace tessella::cli {

namespace {

// Opens and disposes the layer on each call, so the range reflects the mask in force at that
// moment. DemoAnalysis calls it once before ApplyMask and once after.
bool ElevationRange(const std::string& path, float& lo, float& hi) {
    LayerHandle* handle = OpenDataLayer(path.c_str());
    if (!handle) {
        std::fprintf(stderr, "tessella demo: %s\n",
                     WithEngineReason("cannot open " + path).c_str());
        return false;
    }
    GetLayerValueRange(handle, &lo, &hi);
    LayerDispose(handle);
    return true;
}

}  // namespace

bool DemoAnalysis(DemoSample& sample) {
    // The centre of cell (100, 50) of the sample's grid.
    double x = kSampleOriginX + 100.5 * kSampleCell;
    // Rows count downwards while y grows upwards, hence the minus; the extra half cell leads from
    // the cell's corner to its centre.
    double y = kSampleOriginY - 50.5 * kSampleCell;
    std::printf("query by map position:\n");
    if (AnswerPointQuery({sample.elevationTif, x, y, false}) != 0) return false;

    LayerHandle* elevation = OpenDataLayer(sample.elevationTif.c_str());
    if (!elevation) return false;
    // Has to precede TransformCoords, which is given no projection of its own. The layer is needed
    // only for reading that projection.
    EstablishTransformProjection(LayerProjection(elevation).c_str());
    LayerDispose(elevation);
    // Overwrites x and y in place, so from here on they hold longitude and latitude, and the next
    // query passes true for that reason.
    if (!TransformCoords(&x, &y)) {
        std::fprintf(stderr, "tessella demo: cannot convert the position to WGS84\n");
        return false;
    }
    std::printf("\nthe same place by longitude and latitude:\n");
    if (AnswerPointQuery({sample.elevationTif, x, y, true}) != 0) return false;

    LayerHandle* classes = OpenDataLayer(sample.classesTif.c_str());
    if (!classes) return false;
    std::printf("\n%s\n", sample.classesTif.c_str());
    PrintCategories(stdout, classes);
    LayerDispose(classes);

    float lo = 0, hi = 0, maskedLo = 0, maskedHi = 0;
    const MaskArgument mask{sample.classesTif, 3};
    // The whole layer's range has to be read before the mask is applied.
    if (!ElevationRange(sample.elevationTif, lo, hi)) return false;
    if (!ApplyMask(mask, "demo")) return false;
    // The result is kept instead of returned at once, so that DropMask runs on failure too.
    const bool masked = ElevationRange(sample.elevationTif, maskedLo, maskedHi);
    std::printf("\nelevation inside class %d:\n", mask.value);
    PrintMaskSummary(stdout, mask);
    // The mask is not tied to any handle; left on, it would also apply to layers opened later.
    DropMask();
    if (!masked) return false;
    std::printf("  whole layer:   %.9g to %.9g\n", lo, hi);
    std::printf("  inside mask:   %.9g to %.9g\n\n", maskedLo, maskedHi);
    return true;
}

}  // namespace tessella::cli
