// Where a picture's values come from. A picture smaller than its raster reads
// only what it shows: GDAL's overviews or a decimated read, straight into a
// layer of the picture's size built through the engine. A full-size picture,
// or an exact one, keeps the engine's own opening of the whole grid.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "maps/class_colours.h"
#include "maps/gdal_scope.h"
#include "tessella.h"

namespace tessella::maps {

struct PictureLayerCloser {
    void operator()(LayerHandle* handle) const { LayerDispose(handle); }
};
using PictureLayerPtr = std::unique_ptr<LayerHandle, PictureLayerCloser>;

// What GDAL tells of the raster before any cell is read.
struct SourceFacts {
    bool readByGdal = false;  // false: only the engine reads it (its own formats)
    int32_t width = 0, height = 0;
    std::array<double, 6> geoTransform{0, 1, 0, 0, 0, 1};
    bool georeferenced = false;  // GDAL gives a geotransform
    std::string wkt;
    bool colourTable = false;
    bool thematicTable = false;  // an attribute table of classes, not of value bins
    bool categoryNames = false;  // the band names its categories (not its table)
    RasterClasses classes;
    // Band 1's physical value = raw x scale + offset: the legend's units.
    double scale = 1.0;
    double offset = 0.0;
};

// The raster as GDAL opened it for one picture: every stage that needs the
// file's facts or cells reads this one handle, so a picture opens its file
// once here (and once more in the engine, for a full-size picture).
struct RasterSource {
    DatasetPtr dataset;              // null: GDAL does not read it
    GDALRasterBandH band = nullptr;  // the band painted
    int bandNumber = 1;
    int bandCount = 0;
    bool opened = false;     // GDAL opened the file (it may still lack the band)
    bool engineOwn = false;  // one of the engine's own formats, of one band
    SourceFacts facts;
    std::string reason;       // why GDAL does not read it, for when the engine cannot either
    std::string gdalMessage;  // GDAL's words on a failed opening, as ": words"
    bool ReadByGdal() const { return dataset != nullptr; }
};

// Opens `path` and reads the facts of band `band` (0: band 1). A raster GDAL
// cannot open, and the engine's own formats (.rlg, .flt), are left to the
// engine (OpenFullLayer): `reason` then says why GDAL does not read it. A band the file lacks
// leaves no dataset and no band, for the caller to refuse.
// `opened` (may be null) is the host's dataset of path, read instead of
// opening the path again.
void OpenRasterSource(const std::string& path, int band, RasterSource& source,
                      void* opened = nullptr);

// The layer a picture is painted from, and how picture pixels map to its cells.
struct PictureLayer {
    PictureLayerPtr layer;
    bool preview = false;                                  // built at the picture's size
    int32_t width = 0, height = 0;                         // the layer's grid
    std::vector<int32_t> columns;                          // layer column of each picture column
    std::vector<int32_t> rows;                             // layer row of each picture row
    std::array<double, 6> geoTransform{0, 1, 0, 0, 0, 1};  // the layer's
    std::string wkt;
};

// Index of the cell under the centre of picture pixel i of n over `size` cells.
int32_t CellUnder(int64_t i, int64_t n, int64_t size);

// A preview layer of pictureWidth x pictureHeight from band 1, missing cells
// (the band's no-data value) as NaN.
bool OpenPreviewLayer(const std::string& path, const RasterSource& source, int32_t pictureWidth,
                      int32_t pictureHeight, PictureLayer& out, std::string& error);

// The engine's own opening of band `band`'s whole grid.
bool OpenFullLayer(const std::string& path, int band, PictureLayer& out, std::string& error);

// Picture pixels mapped to the layer's cells by cell centres.
void SamplePicture(PictureLayer& out, int32_t pictureWidth, int32_t pictureHeight);

}  // namespace tessella::maps
