/*
 * Rewrites a saved bin image so that missing cells hold a byte no valid cell uses. The bins and a
 * missing flag per cell are read from the layer, a free byte is chosen from them, and the whole
 * band is written back with that byte as its no-data value.
 */
#include "convert/bins_nodata.h"

#include <gdal.h>

#include <array>
#include <vector>

#include "maps/gdal_scope.h"

namespace tessella::cli {

namespace {

constexpr int kNoClass = 255;

struct BinRows {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bins;     // width x height
    std::vector<uint8_t> missing;  // 1 where the cell is missing
};

// Holds the whole layer at two bytes per cell, so 1000 x 1000 cells take 2 MB. A classified
// layer's missing cells are known by bin 255; otherwise the float value is tested, as the bin
// alone does not tell.
BinRows ReadBinRows(LayerHandle* handle, bool classified) {
    BinRows rows;
    GetLayerSize(handle, &rows.width, &rows.height);
    const auto width = static_cast<std::size_t>(rows.width);
    rows.bins.resize(width * static_cast<std::size_t>(rows.height));
    rows.missing.resize(rows.bins.size());
    std::vector<uint8_t> bins(width + 8);
    std::vector<float> values(width);
    const float noData = LayerGetNoData(handle);
    for (int32_t r = 0; r < rows.height; ++r) {
        LayerGetByteRow(handle, r, bins.data());
        if (!classified) LayerGetFloatRow(handle, r, values.data());
        for (std::size_t c = 0; c < width; ++c) {
            const std::size_t at = static_cast<std::size_t>(r) * width + c;
            rows.bins[at] = bins[c];
            const float v = values.empty() ? 0.0f : values[c];
            rows.missing[at] = classified ? bins[c] == kNoClass : !TessellaCellIsValid(v, noData);
        }
    }
    return rows;
}

// -1 when every byte is some valid cell's bin.
int ChooseMissingByte(const BinRows& rows) {
    std::array<bool, 256> used{};
    for (std::size_t i = 0; i < rows.bins.size(); ++i)
        if (!rows.missing[i]) used[rows.bins[i]] = true;
    // Searching downwards prefers 255: with 255 and 254 in use and 253 free, the result is 253.
    // For a classified layer it is always 255, since cells with that bin are flagged missing and
    // never marked used.
    for (int b = kNoClass; b >= 0; --b)
        if (!used[static_cast<std::size_t>(b)]) return b;
    return -1;
}

}  // namespace

bool MarkMissingBins(const std::string& path, LayerHandle* handle, bool classified,
                     std::string& error) {
    BinRows rows = ReadBinRows(handle, classified);
    // Chosen before the file is opened, so running out of bytes leaves the file untouched.
    const int marker = ChooseMissingByte(rows);
    if (marker < 0) {
        error =
            "every byte 0 to 255 is the bin of some valid cell: no byte is left to mark "
            "the missing cells";
        return false;
    }
    for (std::size_t i = 0; i < rows.bins.size(); ++i)
        if (rows.missing[i]) rows.bins[i] = static_cast<uint8_t>(marker);
    maps::QuietGdal quiet;
    maps::DatasetPtr dataset(GDALOpen(path.c_str(), GA_Update));
    GDALRasterBandH band = dataset ? GDALGetRasterBand(dataset.get(), 1) : nullptr;
    const bool ok = band && GDALSetRasterNoDataValue(band, marker) == CE_None &&
                    GDALRasterIO(band, GF_Write, 0, 0, rows.width, rows.height, rows.bins.data(),
                                 rows.width, rows.height, GDT_Byte, 0, 0) == CE_None;
    // The error state is checked before and after closing, because GDAL may hold written blocks in
    // its cache and fail only when flushing them.
    const CPLErr last = CPLGetLastErrorType();
    dataset.reset();
    if (!ok || last == CE_Failure || CPLGetLastErrorType() == CE_Failure) {
        error = "cannot mark the missing cells" + maps::QuietGdal::Last();
        return false;
    }
    return true;
}

}  // namespace tessella::cli
