// Converting a raster as a library function: a request built from the same
// option texts as `tessella convert`, one call that opens the source once,
// writes the output set into a private folder and puts it in place only
// when complete, and a result that holds the outcome and every message in
// order. Nothing is printed: the command, the demo and any other host
// decide what to do with the messages. A C face would be a thin wrapper of
// Convert() over these two records.
#pragma once

#include <gdal.h>

#include <string>
#include <vector>

#include "convert/gdal_copy.h"

namespace tessella::cli {

struct ConvertRequest {
    std::string input;
    std::string output;
    int band = 0;             // --band N; 0: none chosen
    bool classified = false;  // open the input as class codes
    bool bins = false;        // GeoTIFF: the Byte image of the bins
    bool stream = false;      // GeoTIFF: DEFLATE through the streaming writer
    bool overwrite = false;   // may replace another dataset's companion files
    CopyOptions copy;         // gdal_translate's options, for GDAL's copy
    // Called with the fraction done of a step long enough to be worth
    // showing; null: no progress is reported.
    GDALProgressFunc progress = nullptr;
    void* progressData = nullptr;
};

// The exit codes of the command.
enum class ConvertStatus { kDone = 0, kDataFailure = 1, kUsageError = 2 };

struct ConvertMessage {
    bool warning = false;  // a warning; otherwise the reason of the failure
    std::string text;      // one line (or a few, for a list of subdatasets)
};

struct ConvertResult {
    ConvertStatus status = ConvertStatus::kDone;
    std::vector<ConvertMessage> messages;  // warnings and the failure, in order
    std::vector<std::string> written;      // the files put in place, OUT's set

    bool Failed() const { return status != ConvertStatus::kDone; }
    // Records the failure; the first one decides the status. Returns false,
    // for the stage that fails to return.
    bool Fail(ConvertStatus why, std::string text);
    void Warn(std::string text);
};

ConvertResult Convert(const ConvertRequest& request);

}  // namespace tessella::cli
