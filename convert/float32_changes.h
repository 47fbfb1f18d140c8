// Where the engine's float32 cells cannot hold a band's values (Float64,
// 32- and 64-bit integers past 2^24): how many valid cells change, and the
// largest change. Measured from GDAL's own reading of the band.
#pragma once

#include <gdal.h>

#include <string>

namespace tessella::cli {

struct Float32Changes {
    bool measured = false;  // the band's type can hold values float32 cannot
    long long cells = 0;    // valid cells whose value changes
    double largest = 0.0;   // the largest absolute change (infinite past float32's range)
};

// Reads band of path (1-based) through GDAL, one line at a time; cells equal
// to the declared no-data value are left out. Not measured for types that
// float32 holds exactly, or when the band cannot be read.
Float32Changes MeasureFloat32Changes(const std::string& path, int band);
// The same of a band of a dataset the caller opened.
Float32Changes MeasureFloat32Changes(GDALRasterBandH band);

// "12 cells change in float32, the largest by 0.25" for a message.
std::string Float32ChangesText(const Float32Changes& changes);

}  // namespace tessella::cli
