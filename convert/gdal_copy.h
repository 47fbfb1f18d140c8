// The conversion that keeps everything the file says: GDAL's own copy
// (GDALTranslate), with the options in gdal_translate's spelling. It keeps
// the data type, no-data value, colour table and interpretation, category
// names, band descriptions, scale and offset, default-domain metadata, masks
// and georeferencing of the bands it copies. The engine's own path stays for
// the engine's own formats and for --bins, --stream and --classified.
#pragma once

#include <string>
#include <vector>

#include <gdal.h>

namespace tessella::cli {

struct ConvertResult;

struct CopyOptions {
    std::vector<int> bands;                    // -b N, in order; empty: every band
    std::string outputType;                    // -ot TYPE; empty: the source's
    std::vector<std::string> creationOptions;  // -co NAME=VALUE
    std::string outputFormat;                  // -of DRIVER; empty: by OUT's ending
    std::vector<int> sourceWindow;             // -srcwin XOFF YOFF XSIZE YSIZE
    std::vector<double> projectedWindow;       // -projwin ULX ULY LRX LRY
    bool unscale = false;                      // --unscale: physical values out
    // Whether any option that only GDAL's copy takes was given.
    bool AnyGiven() const {
        return bands.size() > 1 || !outputType.empty() || !creationOptions.empty() ||
               !outputFormat.empty() || !sourceWindow.empty() || !projectedWindow.empty() ||
               unscale;
    }
};

// The GDAL driver that writes output: -of, else COG for a ".cog.tif", GTiff
// for ".tif" or ".tiff"; empty when neither says.
std::string CopyDriverFor(const std::string& output, const CopyOptions& options);

// Why the copy cannot be made as asked (a band, type, option, subset or
// driver the source or the format cannot take), or the empty text. Nothing
// is written to find out. source: the input, opened.
std::string ProblemOfCopy(GDALDatasetH source, const std::string& input, const std::string& output,
                          const CopyOptions& options);

// What a copy writes from and where: the source opened by the caller (its
// path for messages and for a fresh reading to compare the copy with), the
// staged file, and how messages name it.
struct CopyJob {
    GDALDatasetH source = nullptr;
    std::string input;
    std::string output;
    std::string outputName;
    GDALProgressFunc progress = nullptr;
    void* progressData = nullptr;
};

// Copies through GDAL; warnings of changed cells go into result. False once
// the reason is recorded in result.
bool CopyThroughGdal(const CopyJob& job, const CopyOptions& options, ConvertResult& result);

// Turns gdal_translate's single-dash spellings on a convert command line
// (-ot, -co, -of, -srcwin, -projwin, -unscale) into the program's own
// double-dash ones, in place.
void RespellCopyOptions(int argc, char** argv);

}  // namespace tessella::cli
