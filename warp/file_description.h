// What the file says, after the warp: GDAL's warper carries the type,
// no-data values, band descriptions, scale and offset, metadata and the
// colour table; category names are put back here. A colour table and its
// names stay true only under a kernel that keeps class codes (near, mode):
// any other makes values between the classes, so both are left out and the
// band is grey, with a warning.
#pragma once

#include <gdal.h>

#include <string>
#include <vector>

namespace tessella::warp {

// Sets on `warped` (the output, or the plan it is verified against) what
// band by band of `source` it keeps under `kernel`. Warnings are added to
// `warnings` when given.
void CarryClasses(GDALDatasetH source, GDALDatasetH warped, const std::string& kernel,
                  std::vector<std::string>* warnings);

}  // namespace tessella::warp
