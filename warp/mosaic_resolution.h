// --resolution: the cell size of a warp of several sources when -tr, -ts
// and --like do not give one.
#pragma once

#include "warp/warp_sources.h"

namespace tessella::warp {

// Each source's cell size in the target system is the one GDAL's warper
// picks when it warps that source alone into it (-t_srs, else the first
// source's system; -s_srs as given): the planned grid's geotransform, whose
// cells GDAL makes square, keeping the source's diagonal in cells. Of those,
// highest takes the smallest width and the smallest height, lowest the
// largest, average their means; the request then holds them as -tr and no
// --resolution. Does nothing without --resolution.
Verdict ChooseMosaicResolution(WarpRequest& request, const OpenedSources& sources);

}  // namespace tessella::warp
