// Converting a layer between the formats the engine reads and writes. Used
// by `tessella convert` and by the demo.
#pragma once

#include <string>

#include "convert/gdal_copy.h"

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
    bool overwrite = false;   // may replace another dataset's companion files
    CopyOptions copy;         // gdal_translate's options, for GDAL's copy
    long long cells = 0;      // of IN when known: a large one shows progress while read
    // How messages name IN and OUT when the paths given to the engine are
    // not the user's (a band's VRT, a staged output); empty: the paths.
    std::string inputName;
    std::string outputName;
};

// Why the request makes no sense (exit 2), or the empty text.
std::string ProblemOfRequest(const ConversionRequest& request);

// Whether the conversion is GDAL's own copy (convert/gdal_copy.h): a GeoTIFF
// (or -of DRIVER) out of a raster GDAL reads, without --bins, --stream or
// --classified, which are the engine's.
bool UsesGdalCopy(const ConversionRequest& request, bool inputReadByGdal);

// Returns the exit code: 0 done, 1 failed, 2 a request that makes no sense.
// Messages go to stderr, prefixed with `who`.
int ConvertLayer(const ConversionRequest& request, const char* who);

// The ".hdr" that pairs with a ".flt" data path (its ending replaced).
std::string FloatGridHeaderPathOf(const std::string& dataPath);

}  // namespace tessella::cli
