/*
 * Collects what GDAL reports about a raster file and writes it out as text or as JSON.
 * DescribeFile fills a FileDescription whose own band fields describe the chosen band, while its
 * bands list describes every band, the chosen one included. Strings and numbers are copied out of
 * GDAL's memory, so the description outlives the dataset. PrintFileDescription and
 * AddFileDescriptionJson work from that copy alone and write nothing unless readByGdal is set.
 */
#include "common/file_description.h"

#include <cpl_string.h>
#include <gdal.h>

#include <cmath>

#include "maps/gdal_scope.h"

namespace tessella::cli {

namespace {

// Serves datasets and bands alike, both being GDAL major objects. The list belongs to GDAL, ends
// with a null pointer and is itself null when there is no metadata. CPLParseNameValue allocates
// the key, which is freed here, but returns the value as a pointer into the item. An item without
// a separator leaves the key null and is dropped.
std::vector<std::pair<std::string, std::string>> DefaultMetadata(GDALMajorObjectH object) {
    std::vector<std::pair<std::string, std::string>> items;
    for (char** item = GDALGetMetadata(object, nullptr); item && *item; ++item) {
        char* key = nullptr;
        const char* value = CPLParseNameValue(*item, &key);
        if (key) items.emplace_back(key, value ? value : "");
        CPLFree(key);
    }
    return items;
}

// The flags are bits that can occur together: a mask from an alpha band shared by the dataset
// gives PER_DATASET and ALPHA. When none of the four is set the list is empty.
std::vector<std::string> MaskWords(int flags) {
    std::vector<std::string> words;
    // not a restatement: the file's own mask flags, named as GDAL reports them
    if (flags & GMF_ALL_VALID) words.push_back("ALL_VALID");
    if (flags & GMF_PER_DATASET) words.push_back("PER_DATASET");
    if (flags & GMF_ALPHA) words.push_back("ALPHA");
    if (flags & GMF_NODATA) words.push_back("NODATA");
    return words;
}

// An entry's position in the palette is the cell value it colours, so entries are kept in order
// and none is left out.
void ReadPalette(GDALRasterBandH band, BandFields& d) {
    GDALColorTableH table = GDALGetRasterColorTable(band);
    if (!table) return;
    for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
        const GDALColorEntry* e = GDALGetColorEntry(table, i);
        d.palette.push_back({e->c1, e->c2, e->c3, e->c4});
    }
}

void ReadGcps(GDALDatasetH dataset, FileDescription& d) {
    const int count = GDALGetGCPCount(dataset);
    const GDAL_GCP* points = GDALGetGCPs(dataset);
    for (int i = 0; i < count && points; ++i)
        d.gcps.push_back({points[i].pszId ? points[i].pszId : "", points[i].dfGCPPixel,
                          points[i].dfGCPLine, points[i].dfGCPX, points[i].dfGCPY,
                          points[i].dfGCPZ});
    // GDAL may return null here, and a std::string must not be assigned from a null pointer.
    if (count > 0 && GDALGetGCPProjection(dataset)) d.gcpProjection = GDALGetGCPProjection(dataset);
}

void ReadAttributeTable(GDALRasterBandH band, BandFields& d) {
    // Read before the test for a table, so that a band without one still gets the names
    // ReadClassNames finds.
    d.classNames = maps::ReadClassNames(band);
    GDALRasterAttributeTableH table = GDALGetDefaultRAT(band);
    if (!table) return;
    d.attributeRows = GDALRATGetRowCount(table);
    for (int c = 0; c < GDALRATGetColumnCount(table); ++c)
        d.attributeColumns.emplace_back(GDALRATGetNameOfCol(table, c));
}

void ReadBandFields(GDALRasterBandH band, int number, BandFields& d) {
    d.number = number;
    d.dataType = GDALGetDataTypeName(GDALGetRasterDataType(band));
    int declared = 0;
    // GDAL returns a number even when the band declares no no-data value, so noData means
    // something only together with noDataDeclared.
    d.noData = GDALGetRasterNoDataValue(band, &declared);
    d.noDataDeclared = declared != 0;
    d.colourInterpretation = GDALGetColorInterpretationName(GDALGetRasterColorInterpretation(band));
    ReadPalette(band, d);
    for (char** name = GDALGetRasterCategoryNames(band); name && *name; ++name)
        d.categoryNames.emplace_back(*name);
    ReadAttributeTable(band, d);
    // No success flag is asked for: a band that declares neither reads as scale 1 and offset 0,
    // which leaves its values unchanged.
    d.scale = GDALGetRasterScale(band, nullptr);
    d.offset = GDALGetRasterOffset(band, nullptr);
    if (const char* unit = GDALGetRasterUnitType(band)) d.unit = unit;
    d.maskFlags = MaskWords(GDALGetMaskFlags(band));  // not a restatement: described for info
    if (const char* text = GDALGetDescription(band)) d.description = text;
    d.bandMetadata = DefaultMetadata(band);
}

// Ten significant digits, for the text output only: 123456789.125 prints as 123456789.1. The JSON
// output takes the double itself and loses nothing.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : ", ") + w;
    return text;
}

void PrintMetadata(std::FILE* out, const char* title,
                   const std::vector<std::pair<std::string, std::string>>& items) {
    if (items.empty()) return;
    std::fprintf(out, "  %s\n", title);
    for (const auto& [key, value] : items)
        std::fprintf(out, "    %s=%s\n", key.c_str(), value.c_str());
}

// Starting from an object makes an empty list come out as {} and not as null. A key that occurs
// twice keeps its last value.
nlohmann::json MetadataJson(const std::vector<std::pair<std::string, std::string>>& items) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : items)
        object[key] = value;
    return object;
}

std::string NoDataText(const BandFields& b) {
    return b.noDataDeclared ? "no-data " + Number(b.noData) : "no no-data value";
}

// One line for each band, as a reader of a many-band file first wants them:
// type, no-data value, colour, mask, and what names or scales its values.
void PrintBandList(std::FILE* out, const FileDescription& d) {
    std::fprintf(out, "  every band:\n");
    for (const BandFields& b : d.bands) {
        std::string line = b.dataType + ", " + NoDataText(b) + ", " + b.colourInterpretation +
                           ", mask " + Joined(b.maskFlags);
        // Scale and offset are shown as a pair, even if just one of them departs from its default.
        if (b.Scaled()) line += ", scale " + Number(b.scale) + " offset " + Number(b.offset);
        if (!b.unit.empty()) line += ", unit " + b.unit;
        if (!b.classNames.empty())
            line += ", " + std::to_string(b.classNames.size()) + " class names";
        if (!b.description.empty()) line += ", \"" + b.description + "\"";
        std::fprintf(out, "    band %d: %s\n", b.number, line.c_str());
    }
}

nlohmann::json ClassNamesJson(const std::vector<maps::ClassName>& names) {
    nlohmann::json list = nlohmann::json::array();
    for (const maps::ClassName& c : names)
        list.push_back({{"code", c.code}, {"name", c.name}});
    return list;
}

// The library turns a list of pairs that each begin with a string into an object. A null noData
// means that none is declared, whereas a declared NaN becomes the string "NaN" through JsonNumber.
nlohmann::json BandJson(const BandFields& b) {
    using nlohmann::json;
    return {{"band", b.number},
            {"dataType", b.dataType},
            {"noData", b.noDataDeclared ? JsonNumber(b.noData) : json(nullptr)},
            {"colourInterpretation", b.colourInterpretation},
            {"maskFlags", b.maskFlags},
            {"scale", JsonNumber(b.scale)},
            {"offset", JsonNumber(b.offset)},
            {"unit", b.unit},
            {"description", b.description},
            {"classNames", b.classNames.empty() ? json(nullptr) : ClassNamesJson(b.classNames)}};
}

}  // namespace

// Bands count from 1. A file GDAL cannot open and a band outside the file both give a default
// description with readByGdal false, so a caller cannot tell the two apart from the result. For
// band 2 of 3, the description's own fields hold band 2 and bands holds 1, 2 and 3.
FileDescription DescribeFile(const std::string& path, int bandNumber, bool measureFloat32) {
    FileDescription d;
    maps::QuietGdal quiet;
    GDALAllRegister();
    maps::DatasetPtr dataset(
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!dataset || bandNumber < 1 || bandNumber > GDALGetRasterCount(dataset.get())) return d;
    d.readByGdal = true;
    ReadBandFields(GDALGetRasterBand(dataset.get(), bandNumber), bandNumber, d);
    for (int b = 1; b <= GDALGetRasterCount(dataset.get()); ++b) {
        BandFields fields;
        ReadBandFields(GDALGetRasterBand(dataset.get(), b), b, fields);
        d.bands.push_back(std::move(fields));
    }
    ReadGcps(dataset.get(), d);
    d.datasetMetadata = DefaultMetadata(dataset.get());
    // Everything needed has been copied by now. The measurement below works from the path, not
    // from this handle, so the dataset is closed first.
    dataset.reset();
    // Left out unless asked for; float32 then keeps its defaults.
    if (measureFloat32) d.float32 = MeasureFloat32Changes(path, bandNumber);
    return d;
}

void PrintFileDescription(std::FILE* out, const FileDescription& d) {
    if (!d.readByGdal) return;
    std::fprintf(out, "  colour interp: %s\n", d.colourInterpretation.c_str());
    std::fprintf(out, "  mask:          %s\n", Joined(d.maskFlags).c_str());
    // A unit alone is enough to print the line, with the scale and offset as read. With scale 0.1
    // and offset -5, a raw 120 stands for 120 x 0.1 - 5 = 7.
    if (d.Scaled() || !d.unit.empty())
        std::fprintf(out, "  scale/offset:  %s, %s%s%s (physical value = raw x scale + offset)\n",
                     Number(d.scale).c_str(), Number(d.offset).c_str(),
                     d.unit.empty() ? "" : ", unit ", d.unit.c_str());
    if (!d.description.empty()) std::fprintf(out, "  description:   %s\n", d.description.c_str());
    if (!d.palette.empty()) {
        std::fprintf(out, "  palette:       %zu entries\n", d.palette.size());
        for (std::size_t i = 0; i < d.palette.size(); ++i)
            std::fprintf(out, "    %3zu: %d,%d,%d,%d\n", i, d.palette[i][0], d.palette[i][1],
                         d.palette[i][2], d.palette[i][3]);
    }
    // A table that has columns but no rows is treated as no table, here and in the JSON.
    if (d.attributeRows > 0)
        std::fprintf(out, "  attribute table: %d rows, columns %s\n", d.attributeRows,
                     Joined(d.attributeColumns).c_str());
    if (!d.classNames.empty()) {
        std::fprintf(out, "  class names:   %zu\n", d.classNames.size());
        for (const maps::ClassName& c : d.classNames)
            std::fprintf(out, "    %3lld: %s\n", c.code, c.name.c_str());
    }
    if (!d.gcps.empty()) {
        std::fprintf(out, "  GCPs:          %zu\n", d.gcps.size());
        for (const GroundControlPoint& g : d.gcps)
            std::fprintf(out, "    (%s, %s) -> (%s, %s, %s)\n", Number(g.pixel).c_str(),
                         Number(g.line).c_str(), Number(g.x).c_str(), Number(g.y).c_str(),
                         Number(g.z).c_str());
    }
    PrintMetadata(out, "metadata:", d.datasetMetadata);
    PrintMetadata(out, "band metadata:", d.bandMetadata);
    if (d.float32.measured)
        std::fprintf(out, "  float32:       %s\n", Float32ChangesText(d.float32).c_str());
    PrintBandList(out, d);
}

// Adds to the object the caller passes and replaces keys of the same name. Once the file was read
// by GDAL the same keys are written whatever it holds, with null for an absent palette, name list
// or table, so a reader need not test whether a key exists.
void AddFileDescriptionJson(nlohmann::json& out, const FileDescription& d) {
    using nlohmann::json;
    if (!d.readByGdal) return;
    out["colourInterpretation"] = d.colourInterpretation;
    out["maskFlags"] = d.maskFlags;
    out["scale"] = JsonNumber(d.scale);
    out["offset"] = JsonNumber(d.offset);
    out["unit"] = d.unit;
    out["description"] = d.description;
    json palette = json::array();
    for (const auto& e : d.palette)
        palette.push_back({e[0], e[1], e[2], e[3]});
    out["palette"] = d.palette.empty() ? json(nullptr) : palette;
    out["categoryNames"] = d.categoryNames.empty() ? json(nullptr) : json(d.categoryNames);
    out["classNames"] = d.classNames.empty() ? json(nullptr) : ClassNamesJson(d.classNames);
    json columns = json(d.attributeColumns);
    out["attributeTable"] =
        d.attributeRows > 0 ? json{{"rows", d.attributeRows}, {"columns", columns}} : json(nullptr);
    json gcps = json::array();
    for (const GroundControlPoint& g : d.gcps)
        gcps.push_back({{"id", g.id},
                        {"pixel", g.pixel},
                        {"line", g.line},
                        {"x", g.x},
                        {"y", g.y},
                        {"z", g.z}});
    // Unlike the palette, this stays an object when there are no points, with count 0 and an empty
    // list.
    out["gcps"] = {{"count", d.gcps.size()}, {"projection", d.gcpProjection}, {"points", gcps}};
    out["metadata"] = MetadataJson(d.datasetMetadata);
    out["bandMetadata"] = MetadataJson(d.bandMetadata);
    // Null says that nothing was measured, which differs from a measurement that found 0 changed
    // cells.
    out["float32Changes"] =
        d.float32.measured
            ? json{{"cells", d.float32.cells}, {"largestChange", JsonNumber(d.float32.largest)}}
            : json(nullptr);
    json bands = json::array();
    for (const BandFields& b : d.bands)
        bands.push_back(BandJson(b));
    out["bands"] = bands;
}

// The library would write a non-finite number as null, which already means "not declared" for a
// no-data value. Such numbers therefore become strings, and a reader has to expect either a number
// or one of these three words.
nlohmann::json JsonNumber(double value) {
    if (std::isnan(value)) return "NaN";  // not a restatement: JSON has no NaN of its own
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return value;
}

}  // namespace tessella::cli
