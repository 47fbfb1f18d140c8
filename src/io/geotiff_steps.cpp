// GDAL 3.6 reports write errors of GDALClose only through its error state,
// so that state is reset before the close and read after it. errno is
// cleared before each step so that a full disk underneath GDAL is named as
// such.
#include "io/geotiff_steps.h"

#include <cpl_error.h>

#include <cerrno>
#include <memory>

#include "platform/failure_note.h"

namespace tessella {

namespace {

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
// Owns the new dataset until it is handed to the caller.
using OwnedDataset = std::unique_ptr<void, DatasetCloser>;

bool Failed(CPLErr status) {
    return status == CE_Failure || status == CE_Fatal;
}

}  // namespace

void NoteGdalStepFailure(const StagedFile& staged, const std::string& what, int error) {
    // GDAL's first words in this call (recorded by the call's handler, and
    // all the note holds before a reason is given), else its last message.
    std::string words;
    if (const FailureNote* note = ActiveFailureNote(); note && !note->HasReason())
        words = note->Text();
    if (words.empty())
        if (const char* message = CPLGetLastErrorMsg()) words = message;
    const bool diskFull = error == ENOSPC || error == EDQUOT || error == EFBIG;
    std::string reason = diskFull ? staged.WriteFailureText(error) : what;
    if (!words.empty()) reason += diskFull ? " (" + words + ")" : ": " + words;
    staged.NoteSaveFailure(reason);
}

GDALDatasetH CreateStagedGeoTiff(StagedFile& staged, GdalRegistration& gdal, const char* path,
                                 const GeoTiffShape& shape, char** options, GDALRasterBandH& band) {
    band = nullptr;
    if (!path || !*path) {
        NoteFailure("no path to save to");
        return nullptr;
    }
    if (!shape.geoTransform) {
        NoteFailure("no geotransform given for " + Quoted(path));
        return nullptr;
    }
    EnsureGdalRegistered(gdal);
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver) {
        NoteFailure("GDAL has no GeoTIFF driver");
        return nullptr;
    }
    if (!staged.Begin(path, StagedFile::Writer::kGdal)) return nullptr;
    const std::string name = Quoted(path);
    CPLErrorReset();
    errno = 0;
    OwnedDataset created(GDALCreate(driver, staged.TempPath().c_str(), shape.cols, shape.rows, 1,
                                    shape.type, options));
    GDALDatasetH dataset = created.get();
    if (!dataset) {
        NoteGdalStepFailure(staged, "cannot create the GeoTIFF " + name, errno);
        staged.Abort();
        return nullptr;
    }
    double transform[6];
    for (int i = 0; i < 6; ++i)
        transform[i] = shape.geoTransform[i];
    const char* failedStep = nullptr;
    errno = 0;
    if (Failed(GDALSetGeoTransform(dataset, transform)))
        failedStep = "cannot set the geotransform of ";
    else if (shape.projection && *shape.projection &&
             Failed(GDALSetProjection(dataset, shape.projection)))
        failedStep = "cannot set the projection of ";
    band = failedStep ? nullptr : GDALGetRasterBand(dataset, 1);
    if (!failedStep && !band) failedStep = "no band 1 in the new GeoTIFF ";
    if (!failedStep && Failed(GDALSetRasterNoDataValue(band, shape.noData)))
        failedStep = "cannot set the no-data value of ";
    if (failedStep) {
        band = nullptr;
        NoteGdalStepFailure(staged, failedStep + name, errno);
        created.reset();
        staged.Abort();
        return nullptr;
    }
    return created.release();
}

bool WriteGeoTiffLine(const StagedFile& staged, GDALRasterBandH band, int32_t row, int32_t count,
                      const void* cells, GDALDataType type) {
    errno = 0;
    const CPLErr status = GDALRasterIO(band, GF_Write, 0, row, count, 1, const_cast<void*>(cells),
                                       count, 1, type, 0, 0);
    if (!Failed(status)) return true;
    NoteGdalStepFailure(
        staged, "cannot write row " + std::to_string(row) + " of " + Quoted(staged.Target()),
        errno);
    return false;
}

bool FinishStagedGeoTiff(StagedFile& staged, GDALDatasetH dataset) {
    if (!dataset) return false;
    CPLErrorReset();
    errno = 0;
    GDALClose(dataset);
    const int error = errno;
    if (Failed(CPLGetLastErrorType())) {
        NoteGdalStepFailure(staged, "cannot finish the GeoTIFF " + Quoted(staged.Target()), error);
        staged.Abort();
        return false;
    }
    return staged.Commit();
}

}  // namespace tessella
