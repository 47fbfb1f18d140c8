// A copy to another data type (-ot) may clip or round values: the cells it
// changed are counted by reading source and copy side by side, so that no
// value changes in silence.
#pragma once

#include <gdal.h>

#include <string>
#include <vector>

namespace tessella::cli {

struct TypeChange {
    int band = 0;         // the copy's band, 1-based
    long long cells = 0;  // cells whose value differs from the source's
    double largest = 0;   // the largest absolute difference
};

// bands: the source band of each band of the copy. The copy's window in
// the source follows from the two geotransforms. Cells missing in the
// source (its no-data value, NaN) are left out. Only bands with changes.
std::vector<TypeChange> MeasureTypeChanges(GDALDatasetH source, GDALDatasetH copy,
                                           const std::vector<int>& bands);

}  // namespace tessella::cli
