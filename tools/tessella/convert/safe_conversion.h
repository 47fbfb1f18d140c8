// The whole of a conversion as `tessella convert` runs it: the input's band
// prepared, the output checked against the input's files, the conversion
// written into a staged folder and moved into place only when complete.
#pragma once

#include "convert/conversion.h"

namespace tessella::cli {

// band 0: none chosen. Returns the exit code; messages go to stderr,
// prefixed with `who`.
int ConvertSafely(ConversionRequest request, int band, const char* who);

}  // namespace tessella::cli
