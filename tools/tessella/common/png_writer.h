// Writing a completed display bitmap as a PNG picture through GDAL.
#pragma once

#include <string>

namespace tessella::cli {

// Red, green and blue from the bitmap's pixel bytes; the file appears only
// once it is complete. False with a message on stderr.
bool WriteBitmapPng(void* bitmap, const std::string& path);

}  // namespace tessella::cli
