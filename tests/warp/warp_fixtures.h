// Small rasters for the warp tests, made through GDAL: each kind of cells
// (a palette, no-data, NaN with a mask, RGBA) on each kind of grid (a
// system and a north-up or rotated geotransform), and the runs of the
// warp: the program, the C face, and gdalwarp itself as the reference.
#pragma once

#include <gdal.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace tessella::test {

// Where a fixture lies: its system (any text GDAL takes) and geotransform.
struct Placement {
    std::string name;
    std::string system;
    std::vector<double> transform;
    std::string target;  // the system the agreement table warps it into
};

enum class CellKind { kPalette, kNoDataInt16, kNanWithMask, kRgba };

// The 64 x 48 cells of `kind` at `place`, written as a GeoTIFF at path.
std::string MakeWarpSource(const std::string& path, CellKind kind, const Placement& place);
const char* CellKindName(CellKind kind);

// The grids of the agreement table, the antimeridian one included.
const std::vector<Placement>& Placements();

ProgramResult RunTessella(const std::vector<std::string>& args);
ProgramResult RunGdalwarp(const std::vector<std::string>& args);

// Every band's cells, raw bytes band after band, with the grid they lie on;
// opened is false when the file does not open or read.
struct RasterBytes {
    bool opened = false;
    int width = 0, height = 0, bands = 0;
    std::vector<double> transform = std::vector<double>(6, 0.0);
    std::vector<GDALDataType> types;
    std::vector<unsigned char> cells;
    bool operator==(const RasterBytes&) const = default;
};
RasterBytes ReadRasterBytes(const std::string& path);

// Where two rasters first differ (grid, band count, types, a cell), or the
// empty text.
std::string RasterDifference(const RasterBytes& ours, const RasterBytes& reference);
}  // namespace tessella::test
