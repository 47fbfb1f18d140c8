// What the warp needs to know of its inputs before a cell is written: each
// source opens and is placed on the earth, the cutline holds polygons, the
// grid asked for overlaps a source, and the output fits where it goes.
#pragma once

#include <gdal.h>

#include <string>
#include <vector>

#include "maps/gdal_scope.h"
#include "warp/warp_options.h"

namespace tessella::warp {

// A status (1 the data, 2 the request) and why; status 0 when sound.
struct Verdict {
    int status = 0;
    std::string reason;
    static Verdict Data(std::string why) { return {1, std::move(why)}; }
    static Verdict Usage(std::string why) { return {2, std::move(why)}; }
    explicit operator bool() const { return status != 0; }
};

struct OpenedSources {
    std::vector<maps::DatasetPtr> datasets;
    std::vector<GDALDatasetH> handles;  // the same, for GDALWarp
    std::vector<std::string> files;     // every file of every source
};

// Opens every source, refusing one that does not open or has no place on
// the earth (neither a geotransform nor ground control points), or no
// system while a target system is asked for and -s_srs gives none.
Verdict OpenSources(const std::vector<std::string>& paths, const WarpRequest& request,
                    OpenedSources& sources);

// The cutline opens, its layer (-cl, else the first) exists and, with
// -cwhere, holds at least one polygon. Another system is fine: GDAL's warper
// reprojects the cutline onto the source.
Verdict CheckCutline(const WarpRequest& request);

// A -tr so fine that the grid could not be held: refused from the sources'
// extent before GDAL computes a size that wraps around.
Verdict CheckResolution(const WarpRequest& request, const OpenedSources& sources);

// A -te in another system (-te_srs) becomes the box that holds it in the
// target system, its edges followed, not only its two corners (which is all
// gdalwarp 3.6 moves: a box far from the target's centre comes out inverted
// and GDAL plans a grid of negative size). The request then holds the box
// and no -te_srs. A box that does not land is refused.
Verdict PutExtentInTargetSystem(WarpRequest& request, const OpenedSources& sources);

// The planned grid (a warped VRT, no cells) overlaps at least one source.
Verdict CheckOverlap(GDALDatasetH plan, const OpenedSources& sources);

// The planned grid fits in the free space where OUT goes (uncompressed
// output only: a compressed one may be much smaller), named by its size.
Verdict CheckOutputSize(GDALDatasetH plan, const WarpRequest& request, const std::string& folder);

}  // namespace tessella::warp
