// A source that crosses the target system's antimeridian (a UTM zone 60 or
// 1 raster into WGS 84 or a Mercator): GDAL 3.6 then suggests no grid at all
// (a height of 0) or one around the whole world. The extent is worked out
// here instead, from points across each source with the longitudes taken
// past 180 degrees where they wrap, and handed to GDAL's warper as -te (and
// -tr of GDAL's own suggestion when none is asked): PROJ takes longitudes
// past 180 degrees, so the warper fills the cells on both sides.
#pragma once

#include "warp/warp_options.h"
#include "warp/warp_sources.h"

namespace tessella::warp {

// Sets request.extent (and resolution) when no extent is asked and a source
// crosses the target's antimeridian; otherwise leaves the request as it is.
void PlanAcrossAntimeridian(WarpRequest& request, const OpenedSources& sources);

}  // namespace tessella::warp
