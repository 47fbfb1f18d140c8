// Raster facts from GDAL and the two ways of getting a picture's layer.
#include "maps/raster_source.h"
#include "maps/class_names.h"
#include "maps/gdal_scope.h"

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

namespace tessella::maps {

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Class pictures look names up by code; a name for a code past these would
// make a table of that many entries for one name.
constexpr long long kNamedCodes = 65536;

void ReadClasses(GDALRasterBandH band, SourceFacts& facts) {
    if (GDALColorTableH table = GDALGetRasterColorTable(band)) {
        facts.colourTable = true;
        const int count = GDALGetColorEntryCount(table);
        facts.classes.colours.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            GDALColorEntry entry;
            if (!GDALGetColorEntryAsRGB(table, i, &entry)) continue;
            facts.classes.colours[i] =
                Rgba{static_cast<uint8_t>(entry.c1), static_cast<uint8_t>(entry.c2),
                     static_cast<uint8_t>(entry.c3), static_cast<uint8_t>(entry.c4)};
        }
    }
    // Names come from the category names or the attribute table, by the
    // rule the program's own description follows; they are kept by code for
    // the codes a class picture can look up directly.
    for (const ClassName& named : ReadClassNames(band)) {
        if (named.code < 0 || named.code >= kNamedCodes) continue;
        const auto at = static_cast<std::size_t>(named.code);
        if (facts.classes.names.size() <= at) facts.classes.names.resize(at + 1);
        facts.classes.names[at] = named.name;
    }
    char** categories = GDALGetRasterCategoryNames(band);
    facts.categoryNames = categories && categories[0];
    // A table that bins a value range (a histogram kept beside the band)
    // says nothing of classes, whatever type it claims.
    if (GDALRasterAttributeTableH table = GDALGetDefaultRAT(band)) {
        double start = 0, size = 0;
        facts.thematicTable = GDALRATGetRowCount(table) > 0 &&
                              GDALRATGetTableType(table) == GRTT_THEMATIC &&
                              !GDALRATGetLinearBinning(table, &start, &size);
    }
}

// Picture rows first..end-1 of a picture of pictureWidth x pictureHeight
// over the whole raster: nearest cells (from the overview nearest the
// picture's size when the raster has overviews), through the window those
// rows cover in the raster, given in fractional cells so that every row
// samples the cell a single whole read would. Empty, or ": reason".
std::string ReadRows(GDALRasterBandH band, const SourceFacts& facts, int32_t pictureWidth,
                     int32_t pictureHeight, int32_t first, int32_t end, float* destination) {
    const double rowsPerPixel = static_cast<double>(facts.height) / pictureHeight;
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_NearestNeighbour;
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = 0;
    extra.dfXSize = facts.width;
    extra.dfYOff = first * rowsPerPixel;
    extra.dfYSize = (end - first) * rowsPerPixel;
    const int top = static_cast<int>(std::floor(extra.dfYOff));
    const int bottom =
        std::min<int>(facts.height, static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize)));
    if (GDALRasterIOEx(band, GF_Read, 0, top, facts.width, bottom - top, destination, pictureWidth,
                       end - first, GDT_Float32, 0, 0, &extra) != CE_None) {
        const std::string reason = QuietGdal::Last();
        return reason.empty() ? ": read failed" : reason;
    }
    return {};
}

// The same rows read on another thread. GDAL decodes one handle's tiles on
// one thread, and decoding compressed tiles is most of a large preview's
// time: such a part reads through a handle of its own, the file's one
// other opening per part, made only for pictures of 256 rows or more.
std::string ReadRowsApart(const RasterSource& source, int32_t pictureWidth, int32_t pictureHeight,
                          int32_t first, int32_t end, float* destination) {
    if (end <= first) return {};
    QuietGdal quiet;  // GDAL's error handlers are kept per thread
    DatasetPtr dataset(GDALOpenEx(GDALGetDescription(source.dataset.get()),
                                  GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!dataset) return QuietGdal::Last();
    return ReadRows(GDALGetRasterBand(dataset.get(), source.bandNumber), source.facts, pictureWidth,
                    pictureHeight, first, end, destination);
}

// The picture's values in parts side by side: the first through the
// source's own handle, on this thread. Empty, or ": reason"; a failed
// allocation in any part is thrown here.
std::string ReadPreviewValues(const RasterSource& source, int32_t pictureWidth,
                              int32_t pictureHeight, std::vector<float>& values) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int32_t parts = pictureHeight >= 256 ? static_cast<int32_t>(std::min(cores, 4u)) : 1;
    std::vector<std::string> failures(static_cast<std::size_t>(parts));
    // Nothing a part meets leaves its thread: a failed allocation becomes
    // the part's failure, and a part whose thread cannot start is read here.
    std::vector<char> outOfMemory(static_cast<std::size_t>(parts), 0);
    auto readPart = [&](int32_t part) noexcept {
        const int32_t first =
            static_cast<int32_t>(static_cast<int64_t>(pictureHeight) * part / parts);
        const int32_t end =
            static_cast<int32_t>(static_cast<int64_t>(pictureHeight) * (part + 1) / parts);
        float* destination = values.data() + static_cast<std::size_t>(first) * pictureWidth;
        try {
            failures[part] = part == 0 ? ReadRows(source.band, source.facts, pictureWidth,
                                                  pictureHeight, first, end, destination)
                                       : ReadRowsApart(source, pictureWidth, pictureHeight, first,
                                                       end, destination);
        } catch (...) {
            outOfMemory[part] = 1;
        }
    };
    std::vector<std::thread> workers;
    int32_t started = 1;
    try {
        workers.reserve(static_cast<std::size_t>(parts));
        for (; started < parts; ++started)
            workers.emplace_back(readPart, started);
    } catch (...) {
    }
    readPart(0);
    for (int32_t part = started; part < parts; ++part)
        readPart(part);
    for (std::thread& worker : workers)
        worker.join();
    for (const char failed : outOfMemory)
        if (failed) throw std::bad_alloc();
    for (const std::string& failure : failures)
        if (!failure.empty()) return failure;
    return {};
}

// The engine chooses its reader by the path's ending: its own layer files and
// float grids are never GDAL's, whatever GDAL would make of a header beside
// them (a float grid's .hdr makes GDAL read a layer file as raw cells).
bool ReadByTheEngineItself(const std::string& path) {
    if (path.size() <= 4) return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".rlg" || ending == ".flt";
}

}  // namespace

int32_t CellUnder(int64_t i, int64_t n, int64_t size) {
    const int64_t k = (2 * i + 1) * size / (2 * n);
    return static_cast<int32_t>(k < size ? k : size - 1);
}

namespace {

// The facts of the source's band; false when GDAL ran out of memory on the
// way, which would leave them wrong.
bool ReadBandFacts(const std::string& path, RasterSource& source, const QuietGdal& quiet) {
    GDALDatasetH dataset = source.dataset.get();
    SourceFacts& facts = source.facts;
    facts.readByGdal = true;
    facts.width = GDALGetRasterXSize(dataset);
    facts.height = GDALGetRasterYSize(dataset);
    double transform[6];
    if (GDALGetGeoTransform(dataset, transform) == CE_None) {
        facts.georeferenced = true;
        for (int i = 0; i < 6; ++i)
            facts.geoTransform[i] = transform[i];
    }
    if (const char* wkt = GDALGetProjectionRef(dataset)) facts.wkt = wkt;
    ReadClasses(source.band, facts);
    facts.scale = GDALGetRasterScale(source.band, nullptr);
    facts.offset = GDALGetRasterOffset(source.band, nullptr);
    // GDAL goes on after many failed allocations with what it could read
    // (a system left out): such facts would mislabel the picture.
    if (!quiet.RanOutOfMemory()) return true;
    source.reason = "out of memory while reading " + Quoted(path) + quiet.MemoryMessage();
    return false;
}

}  // namespace

void OpenRasterSource(const std::string& path, int band, RasterSource& source, void* opened) {
    source = RasterSource{};
    source.bandNumber = std::max(band, 1);
    if (ReadByTheEngineItself(path)) {
        source.engineOwn = true;
        source.reason = Quoted(path) + " is read by the engine itself";
        return;
    }
    GDALAllRegister();
    QuietGdal quiet;
    if (opened) GDALReferenceDataset(opened);
    source.dataset.reset(opened ? opened
                                : GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                             nullptr, nullptr, nullptr));
    source.opened = source.dataset != nullptr;
    source.bandCount = source.opened ? GDALGetRasterCount(source.dataset.get()) : 0;
    if (source.bandCount < 1) {
        source.gdalMessage = QuietGdal::Last();
        source.reason = "cannot open " + Quoted(path) + " as a raster" + source.gdalMessage;
        source.dataset.reset();
        return;
    }
    if (source.bandNumber > source.bandCount) {
        source.dataset.reset();
        return;
    }
    source.band = GDALGetRasterBand(source.dataset.get(), source.bandNumber);
    if (!ReadBandFacts(path, source, quiet)) {
        source.dataset.reset();
        source.band = nullptr;
        source.facts = SourceFacts{};
    }
}

namespace {

// The band's no-data value and the file's own mask (a mask band, an alpha
// band) make cells missing (NaN) as the engine's opening of the whole grid
// does. False when the mask cannot be read.
bool HideMissing(const std::string& path, const RasterSource& source, int32_t pictureWidth,
                 int32_t pictureHeight, std::vector<float>& values, std::string& error) {
    GDALRasterBandH band = source.band;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    if (hasNoData) {
        const float missing = static_cast<float>(noData);
        for (float& v : values)
            if (v == missing) v = nan;
    }
    // Every mask but GDAL's all-valid and no-data ones marks cells, a band's
    // own mask (no flag at all) included, as in the engine's openings; the
    // engine has no call that answers this for a host, so the test is here,
    // once, and the rows above are read without a mask of their own.
    if (GDALGetMaskFlags(band) & (GMF_ALL_VALID | GMF_NODATA)) return true;
    std::vector<uint8_t> mask(values.size());
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_NearestNeighbour;
    if (GDALRasterIOEx(GDALGetMaskBand(band), GF_Read, 0, 0, source.facts.width,
                       source.facts.height, mask.data(), pictureWidth, pictureHeight, GDT_Byte, 0,
                       0, &extra) != CE_None) {
        error = "cannot read the mask of " + Quoted(path) + QuietGdal::Last();
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!mask[i]) values[i] = nan;
    return true;
}

// The preview's values as a layer of the picture's size, each pixel its
// own cell; `values` is released once the layer holds them.
bool BuildPreviewLayer(const SourceFacts& facts, int32_t pictureWidth, int32_t pictureHeight,
                       std::vector<float>& values, PictureLayer& out, std::string& error) {
    out.preview = true;
    out.width = pictureWidth;
    out.height = pictureHeight;
    out.wkt = facts.wkt;
    const double sx = static_cast<double>(facts.width) / pictureWidth;
    const double sy = static_cast<double>(facts.height) / pictureHeight;
    const auto& g = facts.geoTransform;
    out.geoTransform = {g[0], g[1] * sx, g[2] * sy, g[3], g[4] * sx, g[5] * sy};
    out.layer.reset(LayerCreateCombination());
    if (!out.layer) {
        error = "cannot make a layer for the picture";
        return false;
    }
    LayerStartBuild(out.layer.get(), out.wkt.c_str(), out.geoTransform.data(), pictureWidth,
                    pictureHeight);
    int32_t builtWidth = 0, builtHeight = 0;
    GetLayerSize(out.layer.get(), &builtWidth, &builtHeight);
    if (builtWidth != pictureWidth || builtHeight != pictureHeight) {
        error = "cannot make a layer of " + std::to_string(pictureWidth) + " x " +
                std::to_string(pictureHeight) + " cells for the picture";
        return false;
    }
    for (int32_t row = 0; row < pictureHeight; ++row)
        LayerSetRow(out.layer.get(), row,
                    values.data() + static_cast<std::size_t>(row) * pictureWidth);
    values = {};
    // NaN marks the missing cells; no real value may be taken for missing.
    LayerSetNoData(out.layer.get(), std::numeric_limits<float>::quiet_NaN());
    LayerCompleteAndNormalize(out.layer.get(), 0);
    out.columns.resize(static_cast<std::size_t>(pictureWidth));
    out.rows.resize(static_cast<std::size_t>(pictureHeight));
    for (int32_t i = 0; i < pictureWidth; ++i)
        out.columns[i] = i;
    for (int32_t j = 0; j < pictureHeight; ++j)
        out.rows[j] = j;
    return true;
}

}  // namespace

bool OpenPreviewLayer(const std::string& path, const RasterSource& source, int32_t pictureWidth,
                      int32_t pictureHeight, PictureLayer& out, std::string& error) {
    QuietGdal quiet;
    std::vector<float> values(static_cast<std::size_t>(pictureWidth) * pictureHeight);
    std::string failure;
    try {
        failure = ReadPreviewValues(source, pictureWidth, pictureHeight, values);
    } catch (const std::bad_alloc&) {
        error = "out of memory while reading " + Quoted(path);
        return false;
    }
    if (!failure.empty()) {
        error = "cannot read " + Quoted(path) + failure;
        return false;
    }
    return HideMissing(path, source, pictureWidth, pictureHeight, values, error) &&
           BuildPreviewLayer(source.facts, pictureWidth, pictureHeight, values, out, error);
}

bool OpenFullLayer(const std::string& path, int band, PictureLayer& out, std::string& error) {
    out.layer.reset(band > 1 ? OpenDataLayerBand(path.c_str(), band) : OpenDataLayer(path.c_str()));
    if (!out.layer) {
        const char* reason = GetLastFailure();
        error = reason && *reason ? std::string(reason)
                                  : "cannot open " + Quoted(path) + " as a raster";
        return false;
    }
    out.preview = false;
    GetLayerSize(out.layer.get(), &out.width, &out.height);
    if (out.width <= 0 || out.height <= 0) {
        error = Quoted(path) + " has no cells";
        return false;
    }
    GetLayerAffineTransform(out.layer.get(), out.geoTransform.data());
    std::string wkt(static_cast<std::size_t>(GetLayerProjectionLength(out.layer.get())), '\0');
    GetLayerProjection(out.layer.get(), wkt.data());
    out.wkt = wkt.c_str();
    return true;
}

void SamplePicture(PictureLayer& out, int32_t pictureWidth, int32_t pictureHeight) {
    out.columns.resize(static_cast<std::size_t>(pictureWidth));
    out.rows.resize(static_cast<std::size_t>(pictureHeight));
    for (int32_t i = 0; i < pictureWidth; ++i)
        out.columns[i] = CellUnder(i, pictureWidth, out.width);
    for (int32_t j = 0; j < pictureHeight; ++j)
        out.rows[j] = CellUnder(j, pictureHeight, out.height);
}

}  // namespace tessella::maps
