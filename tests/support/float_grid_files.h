// Writers of float grid pairs (a ".hdr" text and its ".flt" cells) for tests.
#pragma once

#include <string>
#include <vector>

namespace tessella::test {

// Cells as float32, little-endian unless bigEndian.
std::vector<uint8_t> FloatCells(const std::vector<float>& values, bool bigEndian = false);

// Writes dir/name.hdr with headerText and dir/name<extension> with the
// cells; returns the data path.
std::string WriteFloatGrid(const std::string& dir, const std::string& name,
                           const std::string& headerText, const std::vector<uint8_t>& cells,
                           const std::string& extension = ".flt");

}  // namespace tessella::test
