// Class colours for rendering: a built-in qualitative table and colour files
// of "code #RRGGBB" lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessella::cli {

// 256 entries 0x00RRGGBB indexed by class code; codes 1..253 cycle through a
// set of distinct colours.
std::vector<int32_t> BuiltInClassColours();

// "#RRGGBB" as 0x00RRGGBB; false when the text is not exactly that.
bool ParseHexColour(const std::string& text, uint32_t& colour);

// Overrides entries of table from a file of "code #RRGGBB" lines (blank lines
// and lines starting with '#' are skipped). False with a message naming the
// line when a line is malformed or a code is outside 1..253.
bool ReadColourFile(const std::string& path, std::vector<int32_t>& table, std::string& error);

}  // namespace tessella::cli
