// What the warp commands share as thin callers of the warp library: the
// words handed to it, and its warnings printed one a line.
#pragma once

#include <string>
#include <vector>

namespace tessella::cli {

// The words as the library's option texts, null-terminated; -q (--quiet)
// may come among them too and is the program's, taken out here.
std::vector<const char*> LibraryTexts(const std::vector<std::string>& words);

// Each line of the library's warnings as "LABEL: warning: LINE" on stderr.
void PrintLibraryWarnings(const char* label, const std::string& warnings);

}  // namespace tessella::cli
