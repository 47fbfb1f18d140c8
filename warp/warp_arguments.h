// The arguments GDAL's warper (GDALWarp, gdalwarp's own library function)
// is given for a request: the user's options in gdalwarp's spelling and the
// defaults a user should not have to know.
#pragma once

#include <cpl_string.h>
#include <gdal.h>

#include <string>
#include <vector>

#include "warp/warp_options.h"

namespace tessella::warp {

// The working memory of one warp when -wm is not given, in megabytes: large
// enough for GDAL to warp in few chunks, small enough for a shared machine.
constexpr int kDefaultWarpMemoryMegabytes = 256;

// Whether the output needs an alpha band to keep the cells the sources'
// masks leave out: a per-dataset mask without a no-data value, which GDAL's
// warper reads but would otherwise write as real cells of 0. An alpha band
// of the source gets one from GDAL itself.
bool NeedsAlphaForMask(const WarpRequest& request, GDALDatasetH firstSource);

// The grid of `like` as -t_srs, -te and -tr: its system, its extent and its
// cell size exactly. Empty with the reason in error when it cannot be taken
// (it does not open, it is rotated).
std::vector<std::string> LikeArguments(const std::string& like, std::string& error);

// The arguments for `driver` (GTiff, COG's staged GTiff, or VRT for the
// plan). `grid` holds LikeArguments when --like is given.
CPLStringList WarpArguments(const WarpRequest& request, const std::vector<std::string>& grid,
                            bool alphaForMask, const std::string& driver);

}  // namespace tessella::warp
