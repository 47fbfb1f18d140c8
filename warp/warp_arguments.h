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

// The shortest text that reads back as the same double, in the "C"
// convention whatever the locale: GDAL's parser reads it exactly.
std::string Exact(double value);

// The working memory of one warp when -wm is not given, in megabytes: large
// enough for GDAL to warp in few chunks, small enough for a shared machine.
constexpr int kDefaultWarpMemoryMegabytes = 256;

// A per-dataset mask of the first source without a no-data value, which
// GDAL's warper reads but would otherwise write as real cells of 0, is kept
// in a form GDAL reads back as the output's mask: an alpha band for Byte and
// UInt16 cells (GDAL takes no alpha band of another type as a mask), NaN as
// the no-data value for floating-point cells, and for other whole numbers a
// no-data value the source's cells never take (the type's lowest, else its
// highest). Sets -dstalpha or -dstnodata on the request; a warning when
// only an alpha band GDAL does not read as a mask is left. An alpha band of
// the source gets one in the output from GDAL itself.
void KeepMask(WarpRequest& request, GDALDatasetH firstSource, std::vector<std::string>& warnings);

// The grid of `like` as -t_srs, -te and -tr: its system, its extent and its
// cell size exactly. Empty with the reason in error when it cannot be taken
// (it does not open, it is rotated).
std::vector<std::string> LikeArguments(const std::string& like, std::string& error);

// The arguments for `driver` (GTiff, COG's staged GTiff, or VRT for the
// plan). `grid` holds LikeArguments when --like is given.
CPLStringList WarpArguments(const WarpRequest& request, const std::vector<std::string>& grid,
                            const std::string& driver);

}  // namespace tessella::warp
