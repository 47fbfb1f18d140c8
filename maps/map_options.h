// A picture request given option by option, as texts: the program's command
// line and the Python binding both reach the painter this way, so the same
// options give the same picture and the same messages.
#pragma once

#include <string>

#include "maps/map_request.h"

namespace tessella::maps {

// Sets one option of the request from its text ("width", "640"). Flags
// ("legend", "exact", ...) take "1" or "" to set them and "0" to clear them;
// "overlay" adds one more overlay each time. False with a message naming the
// option when the name is unknown or the text malformed.
bool SetMapOption(MapRequest& request, const std::string& name, const std::string& value,
                  std::string& error);

// The options that exclude each other; false with a message naming them.
bool CheckMapRequest(const MapRequest& request, std::string& error);

}  // namespace tessella::maps
