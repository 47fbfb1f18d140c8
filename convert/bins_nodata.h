// The Byte image of a layer's bins marks its missing cells with a byte no
// class holds: 255 (the engine's "no class") unless a valid cell's bin is
// 255, else the highest byte no valid cell uses. The engine's save leaves
// missing cells of a data layer at 0 under a no-data value of -128, which no
// Byte cell can hold.
#pragma once

#include <string>

#include "tessella.h"

namespace tessella::cli {

// Rewrites the Byte GeoTIFF at path, saved from handle's bins, so that its
// missing cells hold the chosen byte and its band no-data value is that
// byte. False with the reason in error, also when every byte is some valid
// cell's bin while cells are missing.
bool MarkMissingBins(const std::string& path, LayerHandle* handle, bool classified,
                     std::string& error);

}  // namespace tessella::cli
