// The conversions the engine writes itself: its own layer file, ASCII and
// float grids, GeoTIFFs saved whole or streamed, and the Byte image of the
// bins. The output is written where the caller says (a staged path) and
// confirmed before the caller puts it in place.
#pragma once

#include <string>

#include "convert/convert.h"

namespace tessella::cli {

enum class OutputFormat { kLayerFile, kGeoTiff, kAsciiGrid, kFloatGrid, kUnknown };

// By the ending of the path, without regard to case.
OutputFormat FormatOfPath(const std::string& path);

// Why the request makes no sense (a usage error), or the empty text.
std::string ProblemOfRequest(const ConvertRequest& request);

// Whether the conversion is GDAL's own copy (convert/gdal_copy.h): a GeoTIFF
// (or -of DRIVER) out of a raster GDAL reads, without --bins, --stream or
// --classified, which are the engine's.
bool UsesGdalCopy(const ConvertRequest& request, bool inputReadByGdal);

struct EngineConversion {
    std::string input;   // what the engine opens
    int band = 1;        // the band of it the engine reads
    std::string output;  // where the engine writes
    // How messages name IN and OUT: the user's paths.
    std::string inputName;
    std::string outputName;
    bool classified = false;
    bool bins = false;
    bool stream = false;
    long long cells = 0;  // of IN: a large one shows progress while read
    GDALProgressFunc progress = nullptr;
    void* progressData = nullptr;
};

// Writes the conversion and confirms it; false once the reason is recorded
// in result.
bool ConvertThroughEngine(const EngineConversion& job, ConvertResult& result);

// The ".hdr" that pairs with a ".flt" data path (its ending replaced).
std::string FloatGridHeaderPathOf(const std::string& dataPath);

}  // namespace tessella::cli
