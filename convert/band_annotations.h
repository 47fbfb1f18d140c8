// The engine writes raw values; an output GDAL reads (.asc, .flt, a streamed
// .tif) still carries the band's scale, offset, unit and description, in the
// .aux.xml GDAL keeps beside it, so its physical values are not lost.
#pragma once

#include <gdal.h>

#include <string>

namespace tessella::cli {

// Copies scale, offset, unit and description of the source band onto band
// 1 of written. Nothing is done when the band has none of them. False with
// the reason in error.
bool CarryBandAnnotations(GDALRasterBandH source, const std::string& written, std::string& error);

// Whether the source band has a scale, offset, unit or description to lose.
bool HasBandAnnotations(GDALRasterBandH source);

}  // namespace tessella::cli
