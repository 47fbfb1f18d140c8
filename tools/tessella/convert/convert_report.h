// The command's side of a conversion: printing what Convert() returns.
#pragma once

#include <cstdio>

#include "convert/convert.h"

namespace tessella::cli {

// The messages as the program prints them, "who: text" and "who: warning:
// text", one a line.
void PrintConvertMessages(const ConvertResult& result, const char* who, std::FILE* out);

// Convert with a progress line on a terminal and the messages on stderr,
// prefixed with who; returns the exit code. What the command and the demo
// run.
int ConvertAndReport(ConvertRequest request, bool progress, const char* who);

}  // namespace tessella::cli
