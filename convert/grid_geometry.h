// What ASCII and float grids can say of a layer's cells: a lower-left corner
// and a cell size (ASCII grids also a width dx and a height dy), north up.
#pragma once

#include <string>

namespace tessella::cli {

// Cells are square when width and height agree to 1e-9 of the cell size:
// digits past that are the noise of decimal text (0.008333333333333337
// against 0.008333333333333333), not a shape.
bool CellsAreSquare(const double* transform);
bool NorthUp(const double* transform);

// The shortest decimal that reads back to the same double, in the "C"
// convention whatever the locale.
std::string ExactText(double value);

// Rewrites the header of the ASCII grid the engine streamed to path (six
// lines: ncols, nrows, xllcorner, yllcorner, cellsize, NODATA_value) with
// corners that read back exactly and, for cells that are not square, dx and
// dy in place of cellsize, as GDAL's ASCII grid writer does. Nothing is done
// when the engine's header already says exactly that. False with the reason
// in error when the file cannot be rewritten.
bool ExactAsciiHeader(const std::string& path, const double* transform, int rows,
                      std::string& error);

}  // namespace tessella::cli
