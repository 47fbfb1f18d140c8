// A mosaic: several rasters side by side in one VRT, built by GDAL's own
// builder (GDALBuildVRT, gdalbuildvrt's library function) and committed
// through the staged output every file of the program goes through.
#pragma once

#include <string>
#include <vector>

#include "warp/warp_run.h"

namespace tessella::warp {

struct MosaicRequest {
    std::vector<std::string> builderArgs;  // the options for GDALBuildVRT, checked
    std::vector<int> bands;                // -b, 1-based, in order
    bool separate = false;                 // -separate: each source's band its own
    bool allowProjectionDifference = false;
    std::vector<std::string> operands;  // SRC... OUT
};

// Parses argv (null-terminated, may be null); the empty text, or why the
// texts make no sense.
std::string ParseMosaicRequest(const char* const* argv, MosaicRequest& request);

// Builds the VRT of `sources` and puts it at `output` (a .vrt).
WarpOutcome RunMosaic(const MosaicRequest& request, const std::vector<std::string>& sources,
                      const std::string& output);

}  // namespace tessella::warp
