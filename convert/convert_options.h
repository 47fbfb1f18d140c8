// A conversion request as the command's option texts give it, read word by
// word without the program's argument parser, so that any host builds the
// same request from the same texts.
#pragma once

#include <string>
#include <vector>

#include "convert/convert.h"

namespace tessella::cli {

// Parses argv (null-terminated, may be null) into request; the words that
// are not options go to operands. Returns the empty text, or why the texts
// make no sense.
std::string ParseConvertRequest(const char* const* argv, ConvertRequest& request,
                                std::vector<std::string>& operands);

}  // namespace tessella::cli
