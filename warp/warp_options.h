// A warp request as gdalwarp's option texts give it, checked word by word:
// what the texts alone can refuse (a kernel, a system, a resolution of 0)
// is refused here, before any file is opened.
#pragma once

#include <string>
#include <vector>

namespace tessella::warp {

// Every resampling kernel GDAL's warper offers, by its gdalwarp name.
const std::vector<std::string>& KernelNames();
// Whether a kernel only ever gives values the source holds (a class code
// stays a class code), so a colour table and category names stay true.
bool KernelKeepsClasses(const std::string& kernel);

struct WarpRequest {
    std::string targetSystem;                  // -t_srs, as given
    std::string sourceSystem;                  // -s_srs
    std::string likeRaster;                    // --like: the system and grid of this raster
    std::vector<double> resolution;            // -tr XRES YRES
    std::vector<int> size;                     // -ts WIDTH HEIGHT
    std::string mosaicResolution;              // --resolution highest|lowest|average
    std::vector<double> extent;                // -te XMIN YMIN XMAX YMAX
    std::string extentSystem;                  // -te_srs
    bool targetAlignedPixels = false;          // -tap
    std::string kernel = "near";               // -r
    std::string sourceNoData;                  // -srcnodata, as given
    std::string targetNoData;                  // -dstnodata
    bool targetAlpha = false;                  // -dstalpha
    std::string cutline;                       // -cutline PATH
    std::string cutlineLayer;                  // -cl
    std::string cutlineWhere;                  // -cwhere
    bool cropToCutline = false;                // -crop_to_cutline
    std::string outputType;                    // -ot
    std::string outputFormat;                  // -of; empty: by OUT's ending
    std::vector<std::string> creationOptions;  // -co NAME=VALUE
    std::string memory;                        // -wm, as given; empty: the default
    double errorThreshold = 0;                 // -et; 0: the exact transformer
    bool overwrite = false;                    // may replace another dataset's companion files
    std::vector<std::string> operands;         // the words that are not options
};

// Parses argv (null-terminated, may be null) into request; the empty text,
// or why the texts make no sense.
std::string ParseWarpRequest(const char* const* argv, WarpRequest& request);

// The GDAL driver that writes OUT: -of, else by its ending (.cog.tif COG,
// .tif/.tiff GTiff, .vrt refused), empty when neither says.
std::string DriverFor(const std::string& output, const WarpRequest& request);

}  // namespace tessella::warp
