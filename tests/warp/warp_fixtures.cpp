/*
 * Makes the small GeoTIFFs the warp tests start from, runs the two programs and reads rasters back
 * for comparison. MakeWarpSource creates the file, places it on a grid and hands it to WriteCells,
 * which fills it from formulas, so the same arguments give the same cells. ReadRasterBytes turns a
 * file into plain bytes, and RasterDifference puts the first mismatch between two such readings
 * into words. GDAL's drivers are registered in MakeWarpSource alone, so a test has to make a
 * source, or register them itself, before it reads a raster.
 */
#include "warp/warp_fixtures.h"

#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tessella::test {

namespace {

// The size is also built into the antimeridian placement below and into tests that expect 64
// columns.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Varied cells: a smooth field with steps, so every kernel has something
// to do and a shifted cell would show.
double Field(int band, int x, int y) {
    // All terms are positive, so the result lies in [0, 200) and fits a Byte band. Band 1 at x =
    // 2, y = 4 gives 6 + 20 + 17 + 2 = 45; the wrap at 200 makes the steps, and 17 per band tells
    // bands apart.
    return std::fmod(3.0 * x + 5.0 * y + 17.0 * band + 0.25 * x * y, 200.0);
}

// Cells are handed over as doubles and GDAL converts them to the band's own type. The const_cast
// is there because one call serves reading and writing; with GF_Write the buffer is only read.
void WriteBand(GDALRasterBandH band, const std::vector<double>& cells) {
    if (GDALRasterIO(band, GF_Write, 0, 0, kWidth, kHeight, const_cast<double*>(cells.data()),
                     kWidth, kHeight, GDT_Float64, 0, 0) != CE_None)
        throw std::runtime_error("cannot write a fixture band");
}

// `value` is a plain function pointer, so a lambda passed here cannot capture anything. Cells are
// stored row after row, as WriteBand expects.
std::vector<double> Cells(int band, double (*value)(int, int, int)) {
    std::vector<double> cells(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            cells[y * kWidth + x] = value(band, x, y);
    return cells;
}

// Gives classes 0 to 4 a colour and a name each; entry 2 is (100, 120, 60, 255), "field". The band
// keeps its own copy of the table, so the local one is destroyed here.
void SetPalette(GDALRasterBandH band) {
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    for (int i = 0; i < 5; ++i) {
        const GDALColorEntry entry = {static_cast<short>(50 * i), static_cast<short>(200 - 40 * i),
                                      static_cast<short>(30 * i), 255};
        GDALSetColorEntry(table, i, &entry);
    }
    GDALSetRasterColorTable(band, table);
    GDALDestroyColorTable(table);
    const char* names[] = {"water", "forest", "field", "town", "rock", nullptr};
    GDALSetRasterCategoryNames(band, const_cast<char**>(names));
}

// Leaves out every seventh diagonal, such as (3, 4), and the block x 41 to 63, y 0 to 9, so that
// both thin lines and a solid area are tested.
bool Masked(int x, int y) {
    return (x + y) % 7 == 0 || (x > 40 && y < 10);
}

void WriteCells(GDALDatasetH dataset, CellKind kind) {
    switch (kind) {
        case CellKind::kPalette: {
            GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
            // Integer division makes blocks 5 cells wide and 4 high: x = 12, y = 9 gives (2 + 2) %
            // 5 = 4, "rock". No cell falls outside the five classes.
            WriteBand(band,
                      Cells(1, [](int, int x, int y) { return double((x / 5 + y / 4) % 5); }));
            SetPalette(band);
            GDALSetDescription(band, "land cover");
            break;
        }
        case CellKind::kNoDataInt16: {
            GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
            GDALSetRasterNoDataValue(band, -32768);
            // Cells such as (1, 3) are no-data. The others lie in [-3000, 5000), so no real value
            // can be mistaken for -32768.
            WriteBand(band, Cells(1, [](int b, int x, int y) {
                          return (x * y) % 11 == 3 ? -32768.0 : 40 * Field(b, x, y) - 3000;
                      }));
            // Only declares how to read the cells; the stored numbers stay as written. A stored
            // -2320 stands for -2320 * 0.5 + 10 = -1150.
            GDALSetRasterScale(band, 0.5);
            GDALSetRasterOffset(band, 10);
            break;
        }
        case CellKind::kNanWithMask: {
            GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
            // NaN and the mask follow different patterns: (13, 0) is NaN but valid in the mask,
            // (7, 0) is a number but masked, and (0, 0) is both.
            WriteBand(band, Cells(1, [](int b, int x, int y) {
                          return (x + 2 * y) % 13 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                       : Field(b, x, y) / 7.0;
                      }));
            if (GDALCreateDatasetMaskBand(dataset, GMF_PER_DATASET) != CE_None)
                throw std::runtime_error("cannot make a fixture mask");
            WriteBand(GDALGetMaskBand(band),
                      Cells(1, [](int, int x, int y) { return Masked(x, y) ? 0.0 : 255.0; }));
            break;
        }
        case CellKind::kRgba:
            for (int b = 1; b <= 3; ++b)
                WriteBand(GDALGetRasterBand(dataset, b), Cells(b, Field));
            // The colour bands keep their Field values under transparent cells, so only the alpha
            // says that those cells are missing.
            WriteBand(GDALGetRasterBand(dataset, 4),
                      Cells(4, [](int, int x, int y) { return Masked(x, y) ? 0.0 : 255.0; }));
            break;
    }
}

}  // namespace

const char* CellKindName(CellKind kind) {
    switch (kind) {
        case CellKind::kPalette:
            return "BytePalette";
        case CellKind::kNoDataInt16:
            return "Int16NoData";
        case CellKind::kNanWithMask:
            return "Float32NanMask";
        case CellKind::kRgba:
            return "Rgba";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::string MakeWarpSource(const std::string& path, CellKind kind, const Placement& place) {
    GDALAllRegister();
    const GDALDataType type = kind == CellKind::kNoDataInt16   ? GDT_Int16
                              : kind == CellKind::kNanWithMask ? GDT_Float32
                                                               : GDT_Byte;
    const int bands = kind == CellKind::kRgba ? 4 : 1;
    // ALPHA=YES marks the fourth band as alpha, which is what makes GDAL read it as the mask of
    // the others.
    const char* rgba[] = {"PHOTOMETRIC=RGB", "ALPHA=YES", nullptr};
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight, bands, type,
                   kind == CellKind::kRgba ? const_cast<char**>(rgba) : nullptr);
    if (!dataset) throw std::runtime_error("cannot create " + path);
    // GDAL reads six numbers here, so a Placement's transform must hold all six.
    GDALSetGeoTransform(dataset, const_cast<double*>(place.transform.data()));
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(system, place.system.c_str());
    // The dataset takes its own copy of the system, so the handle is released right after.
    GDALSetSpatialRef(dataset, system);
    OSRDestroySpatialReference(system);
    GDALSetMetadataItem(dataset, "SURVEY", "2026 flight", nullptr);
    WriteCells(dataset, kind);
    // Closing writes out what GDAL still holds in memory; until then another process may find the
    // file incomplete.
    GDALClose(dataset);
    return path;
}

// Tests pick entries by position, 1 for plain UTM and 4 for the rotated grid, so new ones belong
// at the end. A transform lists origin x, cell width, row rotation, origin y, column rotation and
// cell height, negative when north is up. The antimeridian cells are 20 / 64 = 0.3125 degrees
// wide, so that grid runs from 170 to 190.
const std::vector<Placement>& Placements() {
    static const std::vector<Placement> placements = {
        {"Wgs84ToWebMercator", "EPSG:4326", {10, 0.05, 0, 50, 0, -0.05}, "EPSG:3857"},
        {"UtmToWgs84", "EPSG:32633", {500000, 100, 0, 4650000, 0, -100}, "EPSG:4326"},
        {"AlbersToWgs84", "EPSG:5070", {-500000, 250, 0, 1800000, 0, -250}, "EPSG:4326"},
        {"AntarcticToWgs84", "EPSG:3031", {-1000000, 2000, 0, 1500000, 0, -2000}, "EPSG:4326"},
        {"RotatedUtmToWgs84", "EPSG:32633", {500000, 100, 20, 4650000, 15, -100}, "EPSG:4326"},
        // 170 deg E to 170 deg W: the output must not span the world.
        {"AcrossAntimeridian",
         "EPSG:4326",
         {170, 20.0 / kWidth, 0, 10, 0, -15.0 / kHeight},
         "EPSG:3832"},
    };
    return placements;
}

ProgramResult RunTessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

ProgramResult RunGdalwarp(const std::vector<std::string>& args) {
    // Keeps gdalwarp's progress display out of its output.
    std::vector<std::string> all = {"-q"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/gdalwarp", all);
}

RasterBytes ReadRasterBytes(const std::string& path) {
    RasterBytes raster;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) return raster;
    raster.opened = true;
    raster.width = GDALGetRasterXSize(dataset);
    raster.height = GDALGetRasterYSize(dataset);
    raster.bands = GDALGetRasterCount(dataset);
    GDALGetGeoTransform(dataset, raster.transform.data());
    for (int b = 1; b <= raster.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        const GDALDataType type = GDALGetRasterDataType(band);
        raster.types.push_back(type);
        // Widened before multiplying, so the product is not computed in int.
        const std::size_t bytes =
            static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type)) * raster.width * raster.height;
        // Taken before the resize: each band starts where the last one ended, even if their types
        // differ in size.
        const std::size_t at = raster.cells.size();
        raster.cells.resize(at + bytes);
        if (GDALRasterIO(band, GF_Read, 0, 0, raster.width, raster.height, &raster.cells[at],
                         raster.width, raster.height, type, 0, 0) != CE_None)
            raster.opened = false;
    }
    GDALClose(dataset);
    return raster;
}

// Checks the grid and types before the cells, because a byte offset means something only when both
// layouts agree. The transform must match exactly, and NaN cells are equal when their bits are.
std::string RasterDifference(const RasterBytes& ours, const RasterBytes& reference) {
    if (!ours.opened || !reference.opened) return ours.opened ? "no reference" : "no output";
    if (ours.width != reference.width || ours.height != reference.height)
        return "size " + std::to_string(ours.width) + " x " + std::to_string(ours.height) +
               " instead of " + std::to_string(reference.width) + " x " +
               std::to_string(reference.height);
    if (ours.transform != reference.transform) return "another geotransform";
    if (ours.types != reference.types) return "other bands or types";
    if (ours.cells == reference.cells) return "";
    std::size_t at = 0;
    // Needs no bound: equal sizes and types give equal lengths, and the buffers are known to
    // differ. In a single Int16 band 64 wide, byte 3100 is cell 1550, row 24, column 14.
    while (ours.cells[at] == reference.cells[at])
        ++at;
    return "cells differ from byte " + std::to_string(at) + " of " +
           std::to_string(ours.cells.size());
}

}  // namespace tessella::test
