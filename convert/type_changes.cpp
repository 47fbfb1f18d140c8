/*
 * Measures, band by band, how far a copy's cells stray from the source's. The two geotransforms
 * first give the copy's offset in the source, shared by all bands. Each pair of bands is then read
 * row by row as doubles and compared, and only bands with a changed cell are reported.
 */
#include "convert/type_changes.h"

#include <cmath>

namespace tessella::cli {

namespace {

// Where the copy's first cell lies in the source.
void WindowOffset(GDALDatasetH source, GDALDatasetH copy, int& column, int& row) {
    double s[6] = {0, 1, 0, 0, 0, 1}, c[6] = {0, 1, 0, 0, 0, 1};
    column = row = 0;
    if (GDALGetGeoTransform(source, s) != CE_None || GDALGetGeoTransform(copy, c) != CE_None ||
        s[1] == 0 || s[5] == 0)
        return;
    // With a source origin of 100, a cell width of 10 and a copy origin of 130, (130 - 100) / 10
    // gives column 3. Without the rounding, a quotient of 2.9999999 would be cut to 2.
    column = static_cast<int>(std::lround((c[0] - s[0]) / s[1]));
    row = static_cast<int>(std::lround((c[3] - s[3]) / s[5]));
}

TypeChange CompareBand(GDALRasterBandH from, GDALRasterBandH to, int column, int row) {
    TypeChange change;
    int declared = 0;
    const double noData = GDALGetRasterNoDataValue(from, &declared);
    const int width = GDALGetRasterBandXSize(to), height = GDALGetRasterBandYSize(to);
    std::vector<double> a(static_cast<std::size_t>(width)), b(a.size());
    for (int y = 0; y < height; ++y) {
        if (GDALRasterIO(from, GF_Read, column, row + y, width, 1, a.data(), width, 1, GDT_Float64,
                         0, 0) != CE_None ||
            GDALRasterIO(to, GF_Read, 0, y, width, 1, b.data(), width, 1, GDT_Float64, 0, 0) !=
                CE_None)
            return TypeChange{};
        for (int x = 0; x < width; ++x) {
            const double v = a[static_cast<std::size_t>(x)], w = b[static_cast<std::size_t>(x)];
            // A source value of 300 held as 255 in a Byte copy counts one cell, with a difference
            // of 45. noData counts only when declared, as GDAL returns a number even for a band
            // without one.
            if (std::isnan(v) || (declared && v == noData) || v == w) continue;
            ++change.cells;
            const double d = std::fabs(v - w);
            if (!(d <= change.largest)) change.largest = d;
        }
    }
    return change;
}

}  // namespace

std::vector<TypeChange> MeasureTypeChanges(GDALDatasetH source, GDALDatasetH copy,
                                           const std::vector<int>& bands) {
    std::vector<TypeChange> changes;
    int column = 0, row = 0;
    WindowOffset(source, copy, column, row);
    const int count = GDALGetRasterCount(copy);
    // For bands {3, 1}, copy band 1 is compared with source band 3, and copy band 2 with source
    // band 1.
    for (int i = 0; i < count && i < static_cast<int>(bands.size()); ++i) {
        TypeChange change =
            CompareBand(GDALGetRasterBand(source, bands[static_cast<std::size_t>(i)]),
                        GDALGetRasterBand(copy, i + 1), column, row);
        change.band = i + 1;
        if (change.cells > 0) changes.push_back(change);
    }
    return changes;
}

}  // namespace tessella::cli
