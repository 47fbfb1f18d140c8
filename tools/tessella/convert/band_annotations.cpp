/*
 * Moves a band's descriptive values from a source file to a finished output without touching its
 * cells. DescribeFile supplies the values and Annotated decides whether there is anything to
 * carry; if not, the output is not even opened.
 */
#include "convert/band_annotations.h"

#include <gdal.h>

#include "common/file_description.h"
#include "maps/gdal_scope.h"

namespace tessella::cli {

namespace {

bool Annotated(const FileDescription& d) {
    return d.readByGdal && (d.Scaled() || !d.unit.empty() || !d.description.empty());
}

}  // namespace

bool HasBandAnnotations(const std::string& source, int band) {
    return Annotated(DescribeFile(source, band, false));
}

bool CarryBandAnnotations(const std::string& source, int band, const std::string& written,
                          std::string& error) {
    const FileDescription d = DescribeFile(source, band, false);
    if (!Annotated(d)) return true;
    maps::QuietGdal quiet;
    // Read-only: GDAL keeps what is set in the .aux.xml beside the file.
    maps::DatasetPtr dataset(GDALOpen(written.c_str(), GA_ReadOnly));
    GDALRasterBandH out = dataset ? GDALGetRasterBand(dataset.get(), 1) : nullptr;
    bool ok = out != nullptr;
    // Scale and offset go together, since a physical value needs both.
    if (ok && d.Scaled())
        ok = GDALSetRasterScale(out, d.scale) == CE_None &&
             GDALSetRasterOffset(out, d.offset) == CE_None;
    if (ok && !d.unit.empty()) ok = GDALSetRasterUnitType(out, d.unit.c_str()) == CE_None;
    // This call returns no status, so a failure can show only in GDAL's last error.
    if (ok && !d.description.empty()) GDALSetDescription(out, d.description.c_str());
    // Closing comes before the error check because GDAL may write the .aux.xml only now, and a
    // failure there must count.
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
