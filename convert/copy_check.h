// A copy GDAL reports as written is taken only once it reads back as the
// dataset it was meant to be: GDAL swallows some of its own failures (an
// allocation inside libtiff or libgeotiff that fails leaves a tag out, or
// cells unwritten) and still closes the file without an error. The staged
// copy is so compared with what the copy was asked to hold, cells included,
// before it is put in place.
#pragma once

#include <gdal.h>

#include <string>

namespace tessella::cli {

// What of the copy can be held to the reference. A lossy compression changes
// cells by design; a copy onto a tiling scheme is warped onto another grid.
struct CopyCheck {
    bool grid = true;   // size, geotransform and coordinate system
    bool cells = true;  // every cell, byte for byte
    // What GDAL may keep beside the file (.aux.xml) rather than in it; the
    // category names only where the caller asks (a copy keeps them, a warp
    // plan may not hold them).
    bool colourTable = true;
    bool categoryNames = false;
};

// Why `copy` is not `reference` (the description of the first difference:
// size, band count, data type, geotransform, coordinate system, no-data
// value, colour table, category names, a cell), or the empty text. Cells are read in blocks
// of a few MiB, so the comparison takes bounded memory at any size.
std::string CopyDifference(GDALDatasetH reference, GDALDatasetH copy, const CopyCheck& check);

}  // namespace tessella::cli
