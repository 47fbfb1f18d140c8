// A band of a raster as a raster of its own: a VRT in /vsimem/ that selects
// it, with its mask, for readers that read band 1 (the engine's openings).
#pragma once

#include <string>

namespace tessella::maps {

// A /vsimem/ name no other selection uses.
std::string NewVrtPath(int band);

// A real file named absolutely, so the VRT does not depend on where
// /vsimem/ resolves relative names; other names (NETCDF:..., /vsizip/...)
// as given.
std::string SourceName(const std::string& path);

// Writes the VRT selecting `band` of `source` at `vrtPath`; false with a
// message otherwise.
bool WriteBandVrt(const std::string& source, int band, const std::string& vrtPath,
                  std::string& error);

}  // namespace tessella::maps
