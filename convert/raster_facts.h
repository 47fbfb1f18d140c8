// What GDAL says of a raster file before the engine opens it: the driver,
// the bands, the declared no-data value and the subdatasets of a container.
// The engine's own layer files (.rlg) are not GDAL's; for them, and for
// files GDAL cannot open, readByGdal is false.
#pragma once

#include <string>
#include <vector>

#include "maps/gdal_scope.h"

namespace tessella::cli {

struct Subdataset {
    std::string path;  // what to give a command to open it
    std::string description;
};

struct RasterFacts {
    bool readByGdal = false;
    // GDAL opens it, but as vectors or as a multidimensional container
    // without a raster band or subdataset.
    bool withoutRaster = false;
    std::string driver;          // GDAL's short name ("GTiff")
    std::string driverLongName;  // "GeoTIFF"
    int width = 0;
    int height = 0;
    int bandCount = 0;
    int band = 1;          // the band these facts describe
    std::string dataType;  // of that band ("Float32")
    bool noDataDeclared = false;
    double noData = 0.0;
    // Whether the file places its cells on the map; the engine's layer
    // then holds the plain 0, 1, 0, 0, 0, 1 of cell numbers.
    bool hasGeoTransform = true;
    std::vector<Subdataset> subdatasets;
    std::vector<std::string> files;  // the files of the dataset, as GDAL lists them
    // Set when GDAL ran out of memory while opening it: the facts are not to
    // be trusted, nor a fall-back to the engine's own reading (its GDAL's
    // words, prefixed with ": ").
    std::string outOfMemory;
};

// Whether the engine reads path with readers of its own (.rlg, .flt), not
// through GDAL: every other raster reaches it through GDAL.
bool ReadByEngineItself(const std::string& path);

// The header only: no cell is read. A band outside 1..bandCount gives the
// facts of the dataset with an empty dataType. With `opened`, a dataset GDAL
// opened is handed to the caller instead of being closed, so the facts and
// the work that follows read one opening of the file.
RasterFacts ReadRasterFacts(const std::string& path, int band, maps::DatasetPtr* opened = nullptr);

}  // namespace tessella::cli
