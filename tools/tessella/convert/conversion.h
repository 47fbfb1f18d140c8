// Converting a layer between the formats the engine reads and writes. Used
// by `tessella convert` and by the demo.
#pragma once

#include <string>

namespace tessella::cli {

enum class OutputFormat { kLayerFile, kGeoTiff, kAsciiGrid, kFloatGrid, kUnknown };

// By the ending of the path, without regard to case.
OutputFormat FormatOfPath(const std::string& path);

struct ConversionRequest {
    std::string input;
    std::string output;
    bool classified = false;  // open the input as class codes
    bool bins = false;        // GeoTIFF: the Byte image of the bins
    bool stream = false;      // GeoTIFF: DEFLATE through the streaming writer
    bool progress = true;     // a progress line when stderr is a terminal
    long long cells = 0;      // of IN when known: a large one shows progress while read
    // How messages name IN and OUT when the paths given to the engine are
    // not the user's (a band's VRT, a staged output); empty: the paths.
    std::string inputName;
    std::string outputName;
};

// Why the request makes no sense (exit 2), or the empty text.
std::string ProblemOfRequest(const ConversionRequest& request);

// Returns the exit code: 0 done, 1 failed, 2 a request that makes no sense.
// Messages go to stderr, prefixed with `who`.
int ConvertLayer(const ConversionRequest& request, const char* who);

// The ".hdr" that pairs with a ".flt" data path (its ending replaced).
std::string FloatGridHeaderPathOf(const std::string& dataPath);

}  // namespace tessella::cli
