/*
 * Gathers a layer's header, corners and figures into one LayerDescription, then writes that record
 * as text or JSON. The header step comes first, since the figures use the size and class names it
 * stores. After that the classified flag picks one of two sets of figures, class counts or value
 * statistics, and the writers branch on the same flag. The writers take everything from the record
 * and never touch the layer handle. Figures for further bands are written when otherBands holds
 * any; nothing here fills it.
 */
#include "common/layer_description.h"

#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>

#include "common/layer_report.h"

namespace tessella::cli {

namespace {

// Whether the engine set the band's declared no-data value aside, as it does
// where a mask of the file's own decides which cells are valid: its layer
// then marks missing cells with a value of its own.
bool DeclaredNoDataSetAside(const LayerDescription& d) {
    // The declared value is a double, so it is narrowed to float before comparing: 0.1 would never
    // equal its float32 form otherwise. Comparing bytes lets a NaN match the same NaN, which ==
    // would never do.
    const float declared = static_cast<float>(d.facts.noData);
    return std::memcmp(&declared, &d.engineNoData, sizeof declared) != 0;
}

// Sets projectionName even for an empty WKT. The EPSG code stays unset when the WKT cannot be
// parsed or carries no EPSG authority, and the JSON then writes null.
void ReadProjection(LayerDescription& d) {
    d.projectionName = DescribeProjection(d.projectionWkt);
    if (d.projectionWkt.empty()) return;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    if (OSRSetFromUserInput(srs, d.projectionWkt.c_str()) == OGRERR_NONE) {
        // Tries to add an EPSG authority to a definition that lacks one. The result is not
        // checked, because a failure just leaves the lookups below without a code.
        OSRAutoIdentifyEPSG(srs);
        // A null key asks for the authority of the whole coordinate system, not of one of its
        // parts such as the datum.
        const char* authority = OSRGetAuthorityName(srs, nullptr);
        const char* code = OSRGetAuthorityCode(srs, nullptr);
        if (authority && code && std::string(authority) == "EPSG") d.epsg = std::atoi(code);
    }
    // The authority and code strings belong to srs, so they must be used before this call.
    OSRDestroySpatialReference(srs);
}

void ReadCorners(LayerDescription& d) {
    const double* t = d.transform;
    // Positions are counted in cell edges, not cell centres: the right edge is width, not width -
    // 1, and the centre of 5 columns is 2.5.
    const struct {
        const char* name;
        double column, row;
    } places[] = {{"upper left", 0, 0},
                  {"lower left", 0, static_cast<double>(d.height)},
                  {"upper right", static_cast<double>(d.width), 0},
                  {"lower right", static_cast<double>(d.width), static_cast<double>(d.height)},
                  {"centre", d.width / 2.0, d.height / 2.0}};
    // Cell numbers are no map position to convert.
    const bool onMap = !d.projectionWkt.empty() && d.hasGeoTransform;
    // TransformCoords takes only a point, so the projection it converts from has to be established
    // before the loop.
    if (onMap) EstablishTransformProjection(d.projectionWkt.c_str());
    for (const auto& place : places) {
        Corner corner;
        corner.name = place.name;
        // The usual six-term GDAL geotransform. With t = {500000, 10, 0, 4000000, 0, -10} and 100
        // x 50 cells, the lower right is x = 500000 + 100 * 10 = 501000 and y = 4000000 - 50 * 10
        // = 3999500.
        corner.x = t[0] + place.column * t[1] + place.row * t[2];
        corner.y = t[3] + place.column * t[4] + place.row * t[5];
        double lon = corner.x, lat = corner.y;
        // The conversion overwrites its arguments, so it works on copies and x and y stay in the
        // layer's own units. A corner that fails to convert, or converts to a non-finite value,
        // keeps longitude and latitude unset.
        if (onMap && TransformCoords(&lon, &lat) && std::isfinite(lon) && std::isfinite(lat)) {
            corner.longitude = lon;
            corner.latitude = lat;
        }
        d.corners.push_back(corner);
    }
}

// The engine's statistics pass counted the cells (inside the mask when one
// applies) and kept their moments: nothing is walked again here.
void CountValues(LayerDescription& d, LayerHandle* handle) {
    int64_t count = 0;
    double mean = 0.0, squares = 0.0;
    GetLayerValueMoments(handle, &count, &mean, &squares);
    d.validCells = count;
    // With no valid cell, mean and deviation both stay unset, which avoids a division by zero and
    // lets the writers tell "none" from 0.
    if (count > 0) {
        d.mean = mean;
        // Divides the summed squared deviations by the full count, not count - 1: values 2, 4 and
        // 6 give sqrt(8 / 3), about 1.633.
        d.standardDeviation = std::sqrt(squares / static_cast<double>(count));
    }
}

void CountClasses(LayerDescription& d, LayerHandle* handle) {
    // One counter for each value a byte can hold, so no code read from a row can index outside it.
    std::vector<long long> counts(256, 0);
    // The engine writes up to a word beyond the row's bytes.
    std::vector<uint8_t> row(static_cast<std::size_t>(d.width > 0 ? d.width : 1) + 8);
    for (int32_t r = 0; r < d.height; ++r) {
        LayerGetByteRow(handle, r, row.data());
        for (int32_t c = 0; c < d.width; ++c)
            ++counts[row[static_cast<std::size_t>(c)]];
    }
    // Stops before 255, the code for cells without a class, which is reported separately. Classes
    // come out in ascending code order, and codes with no cell are left out.
    for (int code = 0; code < 255; ++code)
        if (counts[static_cast<std::size_t>(code)] > 0)
            d.classes.push_back({code, counts[static_cast<std::size_t>(code)]});
    d.noClassCells = counts[255];
}

std::string Number(double value, const char* format = "%.10g") {
    // Room for 63 characters; snprintf cuts a longer text instead of overrunning the buffer.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

LayerDescription DescribeLayerHeader(const BandSource& source, LayerHandle* handle, bool classified,
                                     int32_t width, int32_t height, bool measureFloat32) {
    LayerDescription d;
    d.path = source.Path();
    d.facts = source.Facts();
    d.classified = classified;
    // The size comes from the caller rather than the handle, which may hold only a window of the
    // raster; the corners are computed from it.
    d.width = width;
    d.height = height;
    GetLayerAffineTransform(handle, d.transform);
    d.projectionWkt = LayerProjection(handle);
    ReadProjection(d);
    d.hasGeoTransform = d.facts.hasGeoTransform;
    // Needs the transform, size, projectionWkt and hasGeoTransform already stored in d, so it must
    // stay below those assignments.
    ReadCorners(d);
    d.engineNoData = LayerGetNoData(handle);
    // The engine gives a raster without a declared no-data value one of its
    // own; GDAL says whether the file declared any.
    d.noDataDeclared = !d.facts.readByGdal || d.facts.noDataDeclared;
    d.file = DescribeFile(source.Path(), d.facts.band, measureFloat32);
    return d;
}

LayerDescription DescribeLayer(const BandSource& source, LayerHandle* handle, bool classified) {
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    // A classified layer passes false for measureFloat32, which spares it the extra walk of the
    // band.
    LayerDescription d =
        DescribeLayerHeader(source, handle, classified, width, height, !classified);
    if (classified) {
        CountClasses(d, handle);
        // Runs after the counting, which fills d.classes, and after the header step, which read
        // the names from the file. The early return leaves the value fields at their defaults.
        NameClasses(d.classes, d.file.classNames);
        return d;
    }
    d.wholeNumbers = LayerIsCategorical(handle) != 0;
    GetLayerValueRange(handle, &d.minimum, &d.maximum);
    CountValues(d, handle);
    // The engine writes through a bare pointer, so the 128 bins must exist before the call.
    d.distribution.resize(128);
    GetLayerDistribution(handle, d.distribution.data());
    return d;
}

void PrintDescription(std::FILE* out, const LayerDescription& d) {
    const RasterFacts& f = d.facts;
    std::fprintf(out, "%s\n", d.path.c_str());
    if (f.readByGdal) {
        std::fprintf(out, "  driver:        %s (%s)\n", f.driver.c_str(), f.driverLongName.c_str());
        // An empty otherBands means a single band was measured, so the line names it.
        if (d.otherBands.empty())
            std::fprintf(out, "  bands:         %d, figures of band %d\n", f.bandCount, f.band);
        else
            std::fprintf(out, "  bands:         %d, figures of every band\n", f.bandCount);
        std::fprintf(out, "  data type:     %s\n", f.dataType.c_str());
    } else {
        std::fprintf(out, "  driver:        the engine's own layer file\n");
        std::fprintf(out, "  bands:         1, figures of band 1\n");
        std::fprintf(out, "  data type:     Float32\n");
    }
    std::fprintf(out, "  size:          %d x %d\n", d.width, d.height);
    const double* t = d.transform;
    if (d.hasGeoTransform)
        std::fprintf(out, "  geotransform:  %.10g, %.10g, %.10g, %.10g, %.10g, %.10g\n", t[0], t[1],
                     t[2], t[3], t[4], t[5]);
    else
        std::fprintf(out, "  geotransform:  none (positions are cell numbers)\n");
    std::fprintf(out, "  projection:    %s\n", d.projectionName.c_str());
    std::fprintf(out, "  corners:\n");
    for (const Corner& c : d.corners) {
        // Pads the names so the coordinates line up: "centre" gets 7 spaces, "upper right" 2. The
        // subtraction is unsigned, so a corner name must not exceed 13 characters.
        std::string line = "    " + c.name + ":" + std::string(13 - c.name.size(), ' ') +
                           Number(c.x, "%.3f") + ", " + Number(c.y, "%.3f");
        if (c.longitude)
            line += "  (longitude " + Number(*c.longitude, "%.7f") + ", latitude " +
                    Number(*c.latitude, "%.7f") + ")";
        std::fprintf(out, "%s\n", line.c_str());
    }
    // Only a file read by GDAL can have its value set aside. In that case both values are shown:
    // the declared one and the one the engine uses instead.
    if (d.noDataDeclared && d.facts.readByGdal && DeclaredNoDataSetAside(d))
        std::fprintf(out,
                     "  no-data:       %.9g, set aside: the file's mask says which cells are "
                     "valid (the engine reads %.9g as missing)\n",
                     d.facts.noData, d.engineNoData);
    else if (d.noDataDeclared)
        std::fprintf(out, "  no-data:       %.9g\n", d.engineNoData);
    else
        std::fprintf(out, "  no-data:       none declared (the engine reads %.9g as missing)\n",
                     d.engineNoData);
    PrintFileDescription(out, d.file);
    PrintFigures(out, d);
    for (const LayerDescription& other : d.otherBands) {
        std::fprintf(out, "  band %d:\n", other.facts.band);
        PrintFigures(out, other);
    }
}

void PrintFigures(std::FILE* out, const LayerDescription& d) {
    if (d.classified) {
        std::fprintf(out, "  classes:       %zu\n", d.classes.size());
        for (const ClassCount& c : d.classes)
            PrintClassCount(out, c);
        std::fprintf(out, "  no class:      %lld cells\n", d.noClassCells);
        return;
    }
    std::fprintf(out, "  whole numbers: %s\n", d.wholeNumbers ? "yes" : "no");
    std::fprintf(out, "  valid cells:   %lld\n", d.validCells);
    if (d.validCells == 0) {
        // A range of 0 to 0 would read as a band of zeros.
        std::fprintf(out, "  minimum:       none (no valid cell)\n");
        std::fprintf(out, "  maximum:       none (no valid cell)\n");
        std::fprintf(out, "  mean:          none (no valid cell)\n");
        return;
    }
    std::fprintf(out, "  minimum:       %.9g\n", d.minimum);
    std::fprintf(out, "  maximum:       %.9g\n", d.maximum);
    // Converts the raw extremes with the band's scale and offset: scale 0.1 and offset -10 turn a
    // raw 250 into 15.
    if (d.file.Scaled())
        std::fprintf(out, "  physical:      minimum %.10g, maximum %.10g\n",
                     d.file.Physical(d.minimum), d.file.Physical(d.maximum));
    // CountValues sets mean and standardDeviation together, so testing one is enough to
    // dereference both.
    if (d.mean) {
        std::fprintf(out, "  mean:          %.9g\n", *d.mean);
        std::fprintf(out, "  std deviation: %.9g\n", *d.standardDeviation);
    }
    std::fprintf(out, "  distribution (128 bins, minimum to maximum):\n");
    // Works on a copy, since d is const; resizing pads a shorter or empty distribution with zeros
    // up to 128 bins.
    std::vector<float> bins = d.distribution;
    bins.resize(128);
    PrintDistributionBins(out, bins.data());
}

nlohmann::json DescriptionJson(const LayerDescription& d) {
    using nlohmann::json;
    const RasterFacts& f = d.facts;
    json out;
    out["path"] = d.path;
    out["driver"] = f.readByGdal ? json(f.driver) : json(nullptr);
    out["driverLongName"] = f.readByGdal ? json(f.driverLongName) : json("tessella layer file");
    out["bandCount"] = f.readByGdal ? f.bandCount : 1;
    out["band"] = f.band;
    out["dataType"] = f.readByGdal ? f.dataType : "Float32";
    out["size"] = {d.width, d.height};
    out["geoTransform"] =
        d.hasGeoTransform ? json(std::vector<double>(d.transform, d.transform + 6)) : json(nullptr);
    out["projection"] = {{"name", d.projectionWkt.empty() ? json(nullptr) : json(d.projectionName)},
                         {"epsg", d.epsg ? json(*d.epsg) : json(nullptr)},
                         {"wkt", d.projectionWkt}};
    json corners = json::object();
    for (const Corner& c : d.corners) {
        json corner = {{"x", c.x}, {"y", c.y}};
        corner["longitude"] = c.longitude ? json(*c.longitude) : json(nullptr);
        corner["latitude"] = c.latitude ? json(*c.latitude) : json(nullptr);
        // The text names become camelCase keys; "centre" needs no change.
        std::string key = c.name;
        if (key == "upper left") key = "upperLeft";
        if (key == "lower left") key = "lowerLeft";
        if (key == "upper right") key = "upperRight";
        if (key == "lower right") key = "lowerRight";
        corners[key] = corner;
    }
    out["corners"] = corners;
    // Gives the file's declared value even when a mask sets it aside; engineNoData beside it tells
    // what the engine really uses.
    out["noData"] = !d.noDataDeclared    ? json(nullptr)
                    : d.facts.readByGdal ? JsonNumber(d.facts.noData)
                                         : JsonNumber(d.engineNoData);
    out["engineNoData"] = JsonNumber(d.engineNoData);
    AddFileDescriptionJson(out, d.file);
    out["classified"] = d.classified;
    // Merges the figures into the top level, where a key already present would be overwritten, so
    // figure keys must differ from the ones above.
    out.update(FiguresJson(d));
    // Band numbers start at 1 and array positions at 0, so band 3 goes to bands[2]. This must
    // follow AddFileDescriptionJson, so that the figures join the finished entries.
    if (!d.otherBands.empty()) {
        // Every band's figures beside its description.
        out["bands"][static_cast<std::size_t>(d.facts.band - 1)]["figures"] = FiguresJson(d);
        for (const LayerDescription& other : d.otherBands)
            out["bands"][static_cast<std::size_t>(other.facts.band - 1)]["figures"] =
                FiguresJson(other);
    }
    return out;
}

nlohmann::json FiguresJson(const LayerDescription& d) {
    using nlohmann::json;
    json out = json::object();
    if (d.classified) {
        json classes = json::array();
        for (const ClassCount& c : d.classes)
            classes.push_back(ClassCountJson(c));
        out["classes"] = classes;
        out["noClassCells"] = d.noClassCells;
        return out;
    }
    // Without a valid cell the range is written as null, because the stored 0 is only the field's
    // default.
    const bool any = d.validCells > 0;
    out["wholeNumbers"] = d.wholeNumbers;
    out["validCells"] = d.validCells;
    out["minimum"] = any ? json(d.minimum) : json(nullptr);
    out["maximum"] = any ? json(d.maximum) : json(nullptr);
    // The physical keys are absent, not null, when the band is unscaled or has no valid cell.
    if (d.file.Scaled() && any) {
        out["physicalMinimum"] = d.file.Physical(d.minimum);
        out["physicalMaximum"] = d.file.Physical(d.maximum);
    }
    out["mean"] = d.mean ? json(*d.mean) : json(nullptr);
    out["standardDeviation"] = d.standardDeviation ? json(*d.standardDeviation) : json(nullptr);
    out["distribution"] = d.distribution;
    return out;
}

}  // namespace tessella::cli
