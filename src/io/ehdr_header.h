// The ".hdr" header GDAL's EHdr driver (and the ESRI BIL convention it
// follows) writes beside a ".flt": upper-case keys in any case (NROWS,
// NCOLS, ULXMAP, ULYMAP, XDIM, YDIM, BYTEORDER, NBITS, PIXELTYPE, NODATA...).
// It is read as GDAL reads it, and only a grid of one band of 32-bit float
// cells is taken; anything else is refused with what the header says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessella {

// Where and how the cells of a float grid lie, whatever header gave them.
struct FloatGridLayout {
    int64_t ncols = 0;
    int64_t nrows = 0;
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    float noData = 0.0f;
    bool swap = false;      // cells stored most significant byte first
    int64_t skipBytes = 0;  // bytes before the first cell
    std::string refusal;    // why the cells cannot be read; empty when they can
};

// Whether the header's lines (the pieces as read) are in the EHdr form: no
// size under the engine's own lower-case keys, and NCOLS and NROWS in some
// other case.
bool IsEhdrHeader(const std::vector<std::string>& lines);

// The layout the EHdr header describes, with GDAL's defaults and georeferencing rules:
// ULXMAP/ULYMAP are the centre of the upper-left cell (defaults 0.5), XDIM/YDIM
// (or CELLSIZE) the cell size (default 1), XLLCORNER/YLLCORNER the lower-left
// corner, XLLCENTER/YLLCENTER the centre of the lower-left cell; without any
// of these the grid has the default transform. Byte order: I or L first
// means least significant byte first, anything else (and no line) the
// other. No NODATA line: the engine's generic no-data value undeclaredNoData.
FloatGridLayout ReadEhdrLayout(const std::vector<std::string>& lines, float undeclaredNoData);

}  // namespace tessella
