// A raster painted into a picture through the engine's display bitmap: the
// library chooses the picture (classes or a ramp), the palette or class
// table, the rows and the overlays it hands the engine, then finishes the
// picture (opacity, point markers); map_files writes it with its legend.
#pragma once

#include <string>
#include <vector>

#include "maps/map_request.h"
#include "maps/raster_source.h"

namespace tessella::maps {

// The raster a request paints, opened once: GDAL's dataset serves every
// stage that reads the file's facts or cells; the engine opens the same band
// once more for a full-size picture.
struct MapSource {
    RasterSource raster;
    double openSeconds = 0;
};

// Opens the request's raster (band N when it asks for one) for painting. 0
// when ready; 1 when band N cannot be had, 2 for a band the raster lacks,
// with the message.
int32_t OpenMapSource(const MapRequest& request, MapSource& source, std::string& error);

// Paints the picture the request describes from its opened source. False
// with a message naming the argument at fault. Nothing is written here: see
// WriteMapFiles.
bool PaintMap(const MapRequest& request, const MapSource& source, MapReport& report,
              PaintedMap& painted, std::string& error);

// OpenMapSource then the above.
bool PaintMap(const MapRequest& request, MapReport& report, PaintedMap& painted,
              std::string& error);

// What can be refused about the output before anything is read: its format,
// and an output (or legend) that would land on an input file.
bool CheckMapOutput(const MapRequest& request, std::string& error);

// Writes the painted picture to request.output, with its legend: every file
// appears only once all are complete; on failure none is left behind, and
// the input files are never written.
bool WriteMapFiles(const MapRequest& request, PaintedMap& painted, MapReport& report,
                   std::string& error);

// The files beside the picture a request makes: its legend, its world file
// and .aux.xml.
std::vector<std::string> SideFilePaths(const MapRequest& request);

// PaintMap then WriteMapFiles.
bool PaintMapFiles(const MapRequest& request, MapReport& report, std::string& error);

}  // namespace tessella::maps
