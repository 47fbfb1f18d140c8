/*
 * Compares two open datasets and describes the first difference found. CopyDifference goes from
 * the cheap checks to the costly one: the shape, then the grid, then band by band the type, the
 * metadata and last the cells. Each helper returns an empty text for "no difference", and later
 * helpers lean on what earlier ones established, such as equal band counts and equal data types.
 * The CopyCheck flags switch off parts that a copy is not expected to keep.
 */
#include "convert/copy_check.h"

#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <cpl_conv.h>
#include <cpl_string.h>

namespace tessella::cli {

namespace {

// The most bytes one block of cells takes on either side.
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

std::string BandName(int band) {
    return "band " + std::to_string(band);
}

std::string SizeText(GDALDatasetH dataset) {
    return std::to_string(GDALGetRasterXSize(dataset)) + " x " +
           std::to_string(GDALGetRasterYSize(dataset));
}

// The band count is compared even when the grid is not, because CopyDifference then asks both
// datasets for the same band numbers.
std::string ShapeDifference(GDALDatasetH reference, GDALDatasetH copy, const CopyCheck& check) {
    if (check.grid && (GDALGetRasterXSize(reference) != GDALGetRasterXSize(copy) ||
                       GDALGetRasterYSize(reference) != GDALGetRasterYSize(copy)))
        return "it is " + SizeText(copy) + " cells instead of " + SizeText(reference);
    const int bands = GDALGetRasterCount(reference);
    if (GDALGetRasterCount(copy) != bands)
        return "it has " + std::to_string(GDALGetRasterCount(copy)) + " bands instead of " +
               std::to_string(bands);
    return "";
}

// GeoTIFF keeps the terms as doubles; a point-registered raster's half-cell
// shift there and back may move the last bit, never more.
std::string GeoTransformDifference(GDALDatasetH reference, GDALDatasetH copy) {
    // The starting values only fill the arrays; whether a geotransform exists is told by the
    // return codes.
    double want[6] = {0, 1, 0, 0, 0, 1}, got[6] = {0, 1, 0, 0, 0, 1};
    const bool wanted = GDALGetGeoTransform(reference, want) == CE_None;
    const bool found = GDALGetGeoTransform(copy, got) == CE_None;
    if (wanted != found) return wanted ? "its geotransform is missing" : "it has a geotransform";
    if (!wanted) return "";
    // The tolerance scales with the largest cell term, so it suits degrees and metres alike. For
    // 30 m cells it is 3e-8 m, while doubles near 5,000,000 lie about 9e-10 apart, so a last-bit
    // shift passes.
    const double cell =
        std::max({std::fabs(want[1]), std::fabs(want[2]), std::fabs(want[4]), std::fabs(want[5])});
    // Written as a negated "within tolerance" so that a NaN in either geotransform counts as a
    // difference; a plain "greater than" would let it through.
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(want[i] - got[i]) <= 1e-9 * cell)) return "its geotransform differs";
    return "";
}

// GDAL allocates the text and the caller frees it, after a failed export too. Failure gives an
// empty string.
std::string Proj4Of(OGRSpatialReferenceH system) {
    char* text = nullptr;
    std::string proj4;
    if (OSRExportToProj4(system, &text) == OGRERR_NONE && text) proj4 = text;
    CPLFree(text);
    return proj4;
}

// The same system whatever its names and axis order, or with the same
// definition in PROJ's terms.
bool SameSystem(OGRSpatialReferenceH a, OGRSpatialReferenceH b) {
    const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                   "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    if (OSRIsSameEx(a, b, options)) return true;
    const std::string first = Proj4Of(a);
    // The check for an empty text keeps two systems that both fail to export from passing as
    // equal.
    return !first.empty() && first == Proj4Of(b);
}

// Both handles belong to their datasets and are not released here. The negations compare mere
// presence, so SameSystem runs only when both exist.
std::string SystemDifference(GDALDatasetH reference, GDALDatasetH copy) {
    OGRSpatialReferenceH want = GDALGetSpatialRef(reference);
    OGRSpatialReferenceH got = GDALGetSpatialRef(copy);
    if (!want != !got) return want ? "its coordinate system is missing" : "it has a system";
    if (want && !SameSystem(want, got)) return "its coordinate system differs";
    return "";
}

// NaN is a common no-data value and never equals itself, so a plain comparison would report a
// difference between two NaNs.
bool SameValue(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// BandDifference has already found the data types equal, so the getter chosen by the reference's
// type fits the copy too.
std::string NoDataDifference(GDALRasterBandH reference, GDALRasterBandH copy) {
    int wanted = 0, found = 0;
    bool same = true;
    // 64-bit integers have getters of their own because a double is exact only up to 2^53:
    // 9007199254740993 would turn into 9007199254740992 and could match a wrong value.
    switch (GDALGetRasterDataType(reference)) {
        case GDT_Int64:
            same = GDALGetRasterNoDataValueAsInt64(reference, &wanted) ==
                   GDALGetRasterNoDataValueAsInt64(copy, &found);
            break;
        case GDT_UInt64:
            same = GDALGetRasterNoDataValueAsUInt64(reference, &wanted) ==
                   GDALGetRasterNoDataValueAsUInt64(copy, &found);
            break;
        default:
            same = SameValue(GDALGetRasterNoDataValue(reference, &wanted),
                             GDALGetRasterNoDataValue(copy, &found));
    }
    // Presence comes first, since the values in same mean something only when both bands declare
    // one.
    if (wanted != found) return wanted ? "its no-data value is missing" : "it has a no-data value";
    if (wanted && !same) return "its no-data value differs";
    return "";
}

// A GeoTIFF holds a whole table (256 entries for Byte cells): the entries
// the reference has must be there, the padding after them is the format's.
std::string ColourTableDifference(GDALRasterBandH reference, GDALRasterBandH copy) {
    GDALColorTableH want = GDALGetRasterColorTable(reference);
    GDALColorTableH got = GDALGetRasterColorTable(copy);
    if (!want != !got) return want ? "its colour table is missing" : "it has a colour table";
    if (!want) return "";
    const int entries = GDALGetColorEntryCount(want);
    if (GDALGetColorEntryCount(got) < entries) return "its colour table is shorter";
    // With 5 entries in the reference and 256 in the copy, only entries 0 to 4 are compared.
    for (int i = 0; i < entries; ++i) {
        const GDALColorEntry* a = GDALGetColorEntry(want, i);
        const GDALColorEntry* b = GDALGetColorEntry(got, i);
        if (!a || !b || a->c1 != b->c1 || a->c2 != b->c2 || a->c3 != b->c3 || a->c4 != b->c4)
            return "its colour table differs at entry " + std::to_string(i);
    }
    return "";
}

std::string CategoryNamesDifference(GDALRasterBandH reference, GDALRasterBandH copy) {
    char** want = GDALGetRasterCategoryNames(reference);
    char** got = GDALGetRasterCategoryNames(copy);
    // CSLCount gives 0 for a null list, so a band without names equals one with an empty list.
    // Equal counts also keep the loop below inside both lists.
    const int count = CSLCount(want);
    if (CSLCount(got) != count)
        return "its category names are " + std::string(count ? "not all there" : "extra");
    for (int i = 0; i < count; ++i)
        if (std::strcmp(want[i], got[i]) != 0)
            return "its category name " + std::to_string(i) + " differs";
    return "";
}

// Reads the same block from both bands and compares the raw bytes, so 0.0 and -0.0 differ while
// identical NaNs match. The copy is read with the reference's size: ask for cells only where the
// grid is compared too, or the sizes are known to agree.
std::string CellsDifference(GDALRasterBandH reference, GDALRasterBandH copy, int band) {
    const GDALDataType type = GDALGetRasterDataType(reference);
    const auto cellBytes = static_cast<std::size_t>(std::max(1, GDALGetDataTypeSizeBytes(type)));
    const int width = GDALGetRasterBandXSize(reference), height = GDALGetRasterBandYSize(reference);
    // A block spans the full width where that fits, and then as many rows as the limit allows. For
    // 8-byte cells and a width of 10000 that is 10000 columns and 4194304 / 80000 = 52 rows; the
    // maximum with 1 keeps both steps above zero.
    const int columns = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(width), std::max<std::size_t>(1, kBlockBytes / cellBytes)));
    const int rows = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(height),
        std::max<std::size_t>(1, kBlockBytes / (cellBytes * static_cast<std::size_t>(columns)))));
    std::vector<unsigned char> want(cellBytes * static_cast<std::size_t>(columns) *
                                    static_cast<std::size_t>(rows));
    std::vector<unsigned char> got(want.size());
    for (int y = 0; y < height; y += rows)
        for (int x = 0; x < width; x += columns) {
            // Blocks at the right and bottom edges are smaller. The buffer is packed to w cells a
            // row, so only the first bytes are valid and compared.
            const int w = std::min(columns, width - x), h = std::min(rows, height - y);
            const std::size_t bytes =
                cellBytes * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
            if (GDALRasterIO(reference, GF_Read, x, y, w, h, want.data(), w, h, type, 0, 0) !=
                CE_None)
                return BandName(band) + " of the source cannot be read";
            if (GDALRasterIO(copy, GF_Read, x, y, w, h, got.data(), w, h, type, 0, 0) != CE_None)
                return BandName(band) + " cannot be read back";
            if (std::memcmp(want.data(), got.data(), bytes) == 0) continue;
            std::size_t i = 0;
            // Ends inside the block, because the comparison above has just found a differing byte.
            while (std::memcmp(&want[i * cellBytes], &got[i * cellBytes], cellBytes) == 0)
                ++i;
            // i counts cells along the packed rows: with x = 0, y = 52, w = 10000 and i = 20003,
            // the cell is column 3, row 54.
            return BandName(band) + ", cell (column " +
                   std::to_string(x + static_cast<int>(i % static_cast<std::size_t>(w))) +
                   ", row " +
                   std::to_string(y + static_cast<int>(i / static_cast<std::size_t>(w))) +
                   ") differs from the source";
        }
    return "";
}

std::string BandDifference(GDALRasterBandH reference, GDALRasterBandH copy, int band,
                           const CopyCheck& check) {
    const GDALDataType type = GDALGetRasterDataType(reference);
    // Must come before the cells: GDALRasterIO converts to the type asked for, so a copy of
    // another type could read back as equal.
    if (GDALGetRasterDataType(copy) != type)
        return BandName(band) + " holds " + GDALGetDataTypeName(GDALGetRasterDataType(copy)) +
               " cells instead of " + GDALGetDataTypeName(type);
    // The list is built in full before the loop looks at it; its order decides which difference is
    // named.
    for (const std::string& difference :
         {NoDataDifference(reference, copy),
          check.colourTable ? ColourTableDifference(reference, copy) : std::string(),
          check.categoryNames ? CategoryNamesDifference(reference, copy) : std::string()})
        if (!difference.empty()) return BandName(band) + ": " + difference;
    return check.cells ? CellsDifference(reference, copy, band) : "";
}

}  // namespace

std::string CopyDifference(GDALDatasetH reference, GDALDatasetH copy, const CopyCheck& check) {
    if (std::string shape = ShapeDifference(reference, copy, check); !shape.empty()) return shape;
    if (check.grid)
        for (const std::string& difference :
             {GeoTransformDifference(reference, copy), SystemDifference(reference, copy)})
            if (!difference.empty()) return difference;
    for (int band = 1; band <= GDALGetRasterCount(reference); ++band)
        if (std::string difference = BandDifference(GDALGetRasterBand(reference, band),
                                                    GDALGetRasterBand(copy, band), band, check);
            !difference.empty())
            return difference;
    return "";
}

}  // namespace tessella::cli
