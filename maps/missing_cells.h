// A picture's missing values by the engine's own rule: the layers the
// picture library reads hold a missing cell as NaN (previews) or as the
// engine's missing marker, never as a real value.
#pragma once

#include <cmath>

#include "tessella.h"

namespace tessella::maps {

inline bool MissingValue(float value) {
    return !TessellaCellIsValid(value, NAN);
}

}  // namespace tessella::maps
