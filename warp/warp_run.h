// A warp from request to committed file, as a pipeline: checked request ->
// opened sources -> planned grid (a warped VRT, no cells) -> staged output
// warped by GDAL block by block -> what the file says carried -> verified
// against the plan -> put in place as one set.
#pragma once

#include <gdal.h>

#include <string>
#include <vector>

#include "warp/warp_options.h"

namespace tessella::warp {

struct WarpOutcome {
    int status = 0;  // 0 done, 1 the data, 2 the request
    std::string failure;
    std::vector<std::string> warnings;
};

WarpOutcome RunWarp(const WarpRequest& request, const std::vector<std::string>& sources,
                    const std::string& output, GDALProgressFunc progress, void* user);

}  // namespace tessella::warp
