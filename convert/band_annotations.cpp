/*
 * Gathers a band's scale, offset, unit and description into one struct and sets those that differ
 * from the defaults on band 1 of a written file. Both public functions use the same test, so they
 * agree on whether there is anything to keep. The output must already exist, since it is reopened
 * by path.
 */
#include "convert/band_annotations.h"

#include "maps/gdal_scope.h"

namespace tessella::cli {

namespace {

struct Annotations {
    double scale = 1.0;
    double offset = 0.0;
    std::string unit;
    std::string description;

    // Scale 1 with offset 0 changes no value, so it counts as unscaled; scale 0.1 with offset 0
    // counts as scaled, and both numbers are carried.
    bool Scaled() const { return scale != 1.0 || offset != 0.0; }
    bool Any() const { return Scaled() || !unit.empty() || !description.empty(); }
};

Annotations AnnotationsOf(GDALRasterBandH band) {
    Annotations a;
    a.scale = GDALGetRasterScale(band, nullptr);
    a.offset = GDALGetRasterOffset(band, nullptr);
    const char* unit = GDALGetRasterUnitType(band);
    a.unit = unit ? unit : "";
    const char* description = GDALGetDescription(band);
    a.description = description ? description : "";
    return a;
}

}  // namespace

bool HasBandAnnotations(GDALRasterBandH source) {
    return AnnotationsOf(source).Any();
}

bool CarryBandAnnotations(GDALRasterBandH source, const std::string& written, std::string& error) {
    const Annotations a = AnnotationsOf(source);
    if (!a.Any()) return true;
    maps::QuietGdal quiet;
    // Read-only: GDAL keeps what is set in the .aux.xml beside the file.
    maps::DatasetPtr dataset(GDALOpen(written.c_str(), GA_ReadOnly));
    GDALRasterBandH out = dataset ? GDALGetRasterBand(dataset.get(), 1) : nullptr;
    bool ok = out != nullptr;
    if (ok && a.Scaled())
        ok = GDALSetRasterScale(out, a.scale) == CE_None &&
             GDALSetRasterOffset(out, a.offset) == CE_None;
    if (ok && !a.unit.empty()) ok = GDALSetRasterUnitType(out, a.unit.c_str()) == CE_None;
    if (ok && !a.description.empty()) GDALSetDescription(out, a.description.c_str());
    // Closing writes the .aux.xml, so GDAL's last error is read only afterwards: a failure here
    // gives no return value to test.
    dataset.reset();
    const CPLErr last = CPLGetLastErrorType();
    if (!ok || last == CE_Failure || last == CE_Fatal) {
        error =
            "cannot keep the band's scale, offset, unit and description" + maps::QuietGdal::Last();
        return false;
    }
    return true;
}

}  // namespace tessella::cli
