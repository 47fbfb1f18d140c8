/*
 * Collects what GDAL reports about a raster into one RasterFacts, without reading cells. An .rlg
 * path returns at once with the defaults; any other path is opened as a raster, and if that fails
 * it is tried as vectors and as a multidimensional container to tell why. Memory exhaustion is
 * checked after the first open and again at the end, so outOfMemory can be set even when
 * readByGdal is true.
 */
#include "convert/raster_facts.h"
#include "maps/gdal_scope.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include <cstring>

namespace tessella::cli {

using maps::QuietGdal;

namespace {

std::vector<Subdataset> SubdatasetsOf(GDALDatasetH dataset) {
    std::vector<Subdataset> found;
    // The list belongs to the dataset, so the names are copied into strings while it is still
    // open.
    char** items = GDALGetMetadata(dataset, "SUBDATASETS");
    for (int i = 1;; ++i) {
        const std::string key = "SUBDATASET_" + std::to_string(i);
        const char* name = CSLFetchNameValue(items, (key + "_NAME").c_str());
        // Keys count from 1 without gaps; the first missing _NAME ends the list.
        if (!name) break;
        const char* description = CSLFetchNameValue(items, (key + "_DESC").c_str());
        found.push_back({name, description ? description : ""});
    }
    return found;
}

// The engine reads its own layer files itself, whatever GDAL would make of
// a stray header beside one.
bool IsEngineLayerFile(const std::string& path) {
    if (path.size() <= 4) return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ending == ".rlg";
}

}  // namespace

bool ReadByEngineItself(const std::string& path) {
    // The name must be longer than the ending, so a file called just ".flt" does not count. Case
    // is folded for ASCII letters only, whatever the locale.
    if (path.size() <= 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return end == ".rlg" || end == ".flt";
}

RasterFacts ReadRasterFacts(const std::string& path, int band, maps::DatasetPtr* opened) {
    GDALAllRegister();
    RasterFacts facts;
    facts.band = band;
    if (IsEngineLayerFile(path)) return facts;
    QuietGdal quiet;
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    // This comes before the other kinds are tried: a raster that failed for lack of memory must
    // not be reported as having none.
    if (!dataset && quiet.RanOutOfMemory()) {
        facts.outOfMemory = quiet.MemoryMessage();
        return facts;
    }
    if (!dataset) {
        // Vectors only, or a multidimensional container (a netCDF file)
        // without a variable GDAL reads as a raster.
        for (unsigned kind : {GDAL_OF_VECTOR, GDAL_OF_MULTIDIM_RASTER}) {
            GDALDatasetH other =
                GDALOpenEx(path.c_str(), kind | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
            if (!other) continue;
            facts.withoutRaster = true;
            GDALClose(other);
            break;
        }
        return facts;
    }
    facts.readByGdal = true;
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    if (driver) {
        facts.driver = GDALGetDriverShortName(driver);
        facts.driverLongName = GDALGetDriverLongName(driver);
    }
    facts.width = GDALGetRasterXSize(dataset);
    facts.height = GDALGetRasterYSize(dataset);
    facts.bandCount = GDALGetRasterCount(dataset);
    double transform[6];
    // The field starts as true, so it turns false only for a dataset GDAL opened that has no
    // transform.
    facts.hasGeoTransform = GDALGetGeoTransform(dataset, transform) == CE_None;
    if (band >= 1 && band <= facts.bandCount) {
        GDALRasterBandH handle = GDALGetRasterBand(dataset, band);
        facts.dataType = GDALGetDataTypeName(GDALGetRasterDataType(handle));
        int declared = 0;
        // A number comes back even when the band declares none; only the flag tells the two apart.
        facts.noData = GDALGetRasterNoDataValue(handle, &declared);
        facts.noDataDeclared = declared != 0;
    }
    facts.subdatasets = SubdatasetsOf(dataset);
    char** files = GDALGetFileList(dataset);
    for (char** f = files; f && *f; ++f)
        facts.files.emplace_back(*f);
    // Unlike the metadata list, this one is the caller's to free.
    CSLDestroy(files);
    if (opened)
        opened->reset(dataset);
    else
        GDALClose(dataset);
    if (quiet.RanOutOfMemory()) facts.outOfMemory = quiet.MemoryMessage();
    return facts;
}

}  // namespace tessella::cli
