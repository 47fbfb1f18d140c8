// The ".hdr" text header of a float grid: one "key value" pair per line,
// keys compared with regard to case, unknown keys and odd lines ignored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessella {

struct FloatGridHeader {
    // Sizes are kept wider than int32 so that a value beyond int32 is
    // refused rather than wrapped into some other size.
    int64_t ncols = 0;
    int64_t nrows = 0;
    float noData = 0.0f;
    float xllcorner = 0.0f;
    float yllcorner = 0.0f;
    float cellsize = 0.0f;
    bool swap = false;  // cells stored most significant byte first
};

// The header beside a data path: its last four characters replaced by
// ".hdr" in lower case, whatever the case of the data file's ending.
std::string FloatGridHeaderPath(const char* dataPath);

// Applies one line (at most 254 characters, as read) to the header. The
// line is trimmed and split in place.
void ApplyFloatGridHeaderLine(char* line, FloatGridHeader& header);

// Reads the header to its end, in pieces of at most 254 characters: a longer
// line is taken as several lines.
std::vector<std::string> ReadFloatGridHeaderPieces(std::FILE* in);

// The engine's own reading of those pieces, one after the other.
FloatGridHeader ParseFloatGridHeader(const std::vector<std::string>& pieces);

}  // namespace tessella
