/*
 * Counts the cells of a band that a round trip through float32 would alter, and words the result
 * for a message. The overload taking a path opens the file and hands its band to the other, which
 * does the measuring. The measured flag is set only after the last row, so a failed read returns a
 * blank result rather than a partial count.
 */
#include "convert/float32_changes.h"

#include <gdal.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "maps/gdal_scope.h"

namespace tessella::cli {

namespace {

// Float32 has 24 significant bits, so 16777217 becomes 16777216. A type not listed here is
// reported as unmeasured.
bool Float32MayChange(GDALDataType type) {
    switch (type) {
        case GDT_Float64:
        case GDT_Int32:
        case GDT_UInt32:
        case GDT_Int64:
        case GDT_UInt64:
        case GDT_CFloat64:
        case GDT_CInt32:
            return true;
        default:
            return false;
    }
}

}  // namespace

Float32Changes MeasureFloat32Changes(const std::string& path, int bandNumber) {
    maps::QuietGdal quiet;
    GDALAllRegister();
    maps::DatasetPtr dataset(
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    // A file that does not open and a band number out of range both give the unmeasured result.
    if (!dataset || bandNumber < 1 || bandNumber > GDALGetRasterCount(dataset.get()))
        return Float32Changes{};
    return MeasureFloat32Changes(GDALGetRasterBand(dataset.get(), bandNumber));
}

Float32Changes MeasureFloat32Changes(GDALRasterBandH band) {
    Float32Changes changes;
    maps::QuietGdal quiet;
    if (!Float32MayChange(GDALGetRasterDataType(band))) return changes;
    int declared = 0;
    // Without a declared no-data value the getter still returns a number, so declared has to be
    // tested before comparing with it.
    const double noData = GDALGetRasterNoDataValue(band, &declared);
    const int width = GDALGetRasterBandXSize(band), height = GDALGetRasterBandYSize(band);
    std::vector<double> line(static_cast<std::size_t>(width > 0 ? width : 1));
    for (int r = 0; r < height; ++r) {
        if (GDALRasterIO(band, GF_Read, 0, r, width, 1, line.data(), width, 1, GDT_Float64, 0, 0) !=
            CE_None)
            return Float32Changes{};
        for (double v : line) {
            // not a restatement: the file's own values and no-data, which a
            // conversion keeps as they are, not the engine's missing cells
            if (std::isnan(v) || (declared && v == noData)) continue;
            const double kept = static_cast<double>(static_cast<float>(v));
            if (kept == v) continue;
            ++changes.cells;
            const double change = std::fabs(kept - v);
            // A value past float32's range gives an infinite change, which then stays the largest.
            if (!(change <= changes.largest)) changes.largest = change;
        }
    }
    changes.measured = true;
    return changes;
}

// An unmeasured result has zero cells too and gets the same text as an unchanged band; measured
// tells them apart.
std::string Float32ChangesText(const Float32Changes& changes) {
    if (changes.cells == 0) return "no value changes in float32";
    char text[160];
    std::snprintf(text, sizeof text, "%lld %s in float32, the largest by %.9g", changes.cells,
                  changes.cells == 1 ? "cell changes" : "cells change", changes.largest);
    return text;
}

}  // namespace tessella::cli
