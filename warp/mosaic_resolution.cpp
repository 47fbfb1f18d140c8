/*
 * Replaces a --resolution choice in the request by one concrete cell size. GDAL's warper plans
 * each source alone as a VRT, and the cell sizes of those plans are folded into one width and one
 * height. The sources must hold at least one handle, since the first gives the system when -t_srs
 * is absent. The request is written only after every plan has succeeded, so a failure leaves it as
 * it was.
 */
#include "warp/mosaic_resolution.h"

#include <cpl_string.h>
#include <gdal_utils.h>

#include <algorithm>

#include "maps/gdal_scope.h"
#include "warp/warp_arguments.h"

namespace tessella::warp {

namespace {

// The system every source is warped into: -t_srs, else the first source's.
std::string TargetSystem(const WarpRequest& request, GDALDatasetH first) {
    if (!request.targetSystem.empty()) return request.targetSystem;
    const char* wkt = GDALGetProjectionRef(first);
    return wkt ? wkt : "";
}

// The cell width and height GDAL's warper plans for `source` alone.
bool PlannedCellSize(const WarpRequest& request, const std::string& system, GDALDatasetH source,
                     double size[2]) {
    CPLStringList args;
    for (const char* word : {"-of", "VRT", "-et"})
        args.AddString(word);
    args.AddString(Exact(request.errorThreshold).c_str());
    if (!system.empty()) {
        args.AddString("-t_srs");
        args.AddString(system.c_str());
    }
    if (!request.sourceSystem.empty()) {
        args.AddString("-s_srs");
        args.AddString(request.sourceSystem.c_str());
    }
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.List(), nullptr);
    if (!options) return false;
    int usageError = 0;
    // The VRT format makes this a plan: the grid is worked out, but no cells are warped.
    maps::DatasetPtr plan(GDALWarp("", nullptr, 1, &source, options, &usageError));
    GDALWarpAppOptionsFree(options);
    double t[6];
    if (!plan || GDALGetGeoTransform(plan.get(), t) != CE_None) return false;
    size[0] = t[1];
    size[1] = -t[5];
    return size[0] > 0 && size[1] > 0;
}

}  // namespace

Verdict ChooseMosaicResolution(WarpRequest& request, const OpenedSources& sources) {
    if (request.mosaicResolution.empty()) return {};
    const std::string system = TargetSystem(request, sources.handles.front());
    double chosen[2] = {0, 0};
    for (std::size_t i = 0; i < sources.handles.size(); ++i) {
        double size[2];
        if (!PlannedCellSize(request, system, sources.handles[i], size))
            return Verdict::Data("GDAL's warper cannot plan a grid for a source alone" +
                                 maps::QuietGdal::Last());
        // Width and height are chosen apart: 10 x 30 and 20 x 15 give 10 x 15 for highest, 20 x 30
        // for lowest and 15 x 22.5 for average.
        for (int axis = 0; axis < 2; ++axis) {
            double& c = chosen[axis];
            if (request.mosaicResolution == "average")
                c += size[axis] / static_cast<double>(sources.handles.size());
            else if (i == 0)
                c = size[axis];
            else
                c = request.mosaicResolution == "highest" ? std::min(c, size[axis])
                                                          : std::max(c, size[axis]);
        }
    }
    request.resolution = {chosen[0], chosen[1]};
    // With the choice cleared the request reads as if -tr had been given, and a second call
    // returns at once.
    request.mosaicResolution.clear();
    return {};
}

}  // namespace tessella::warp
