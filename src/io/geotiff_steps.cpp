// GDAL 3.6 reports write errors of GDALClose only through its error state,
// so that state is reset before the close and read after it. errno is
// cleared before each step so that a full disk underneath GDAL is named as
// such.
#include "io/geotiff_steps.h"

#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <cerrno>
#include <cmath>
#include <memory>

#include "platform/failure_note.h"

namespace tessella {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed GDALCreate leads to no GDALClose
// call.
struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
// Owns the new dataset until it is handed to the caller.
using OwnedDataset = std::unique_ptr<void, DatasetCloser>;

// CE_Warning and CE_Debug count as success, so a step that GDAL completes with a mere warning does
// not reject the file.
bool Failed(CPLErr status) {
    return status == CE_Failure || status == CE_Fatal;
}

// NaN is unequal to itself, so a plain == would report a NaN no-data value as changed. Other
// numbers get no tolerance.
bool SameNumber(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Whether two descriptions name the same coordinate system.
bool SameSystem(const std::string& wanted, const char* read) {
    // The systems are parsed and compared as objects because GDAL rebuilds the text from the
    // file's GeoTIFF keys, and its wording can differ from what was set. If either handle cannot
    // be made, the answer is false.
    OGRSpatialReferenceH a = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH b = OSRNewSpatialReference(nullptr);
    bool same = false;
    if (a && b) {
        if (OSRSetFromUserInput(a, wanted.c_str()) != OGRERR_NONE) {
            same = read && *read;  // a text GDAL itself cannot read: present is all we ask
        } else if (read && *read && OSRSetFromUserInput(b, read) == OGRERR_NONE) {
            // The mapping says in which order coordinates are handed over; it is not part of the
            // system's definition, so a difference there is no mismatch.
            const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
            same = OSRIsSameEx(a, b, options) != 0;
        }
    }
    if (a) OSRDestroySpatialReference(a);
    if (b) OSRDestroySpatialReference(b);
    return same;
}

// What differs between the file at path and what was written; empty when
// nothing does.
std::string Mismatch(const std::string& path, const GeoTiffCheck& expected) {
    // With the driver list limited to GTiff, no other driver can claim the file and make it pass.
    const char* const geoTiffOnly[] = {"GTiff", nullptr};
    // The holder closes the file on every return, so the check's own handle is gone before the
    // caller commits or aborts the staged file.
    GdalDataset dataset(
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, geoTiffOnly, nullptr, nullptr));
    if (!dataset) return "it does not open again";
    GDALRasterBandH band =
        GDALGetRasterCount(dataset.get()) == 1 ? GDALGetRasterBand(dataset.get(), 1) : nullptr;
    if (!band) return "it does not hold one band";
    if (GDALGetRasterXSize(dataset.get()) != expected.cols ||
        GDALGetRasterYSize(dataset.get()) != expected.rows)
        return "its size differs";
    if (GDALGetRasterDataType(band) != expected.type) return "its data type differs";
    double transform[6];
    if (GDALGetGeoTransform(dataset.get(), transform) != CE_None)
        return "its geotransform is missing";
    for (int i = 0; i < 6; ++i)
        if (!SameNumber(transform[i], expected.geoTransform[i])) return "its geotransform differs";
    // With no projection expected, whatever the file reports is accepted.
    if (!expected.projection.empty() &&
        !SameSystem(expected.projection, GDALGetProjectionRef(dataset.get())))
        return "its projection is missing or differs";
    int hasNoData = 0;
    // GDAL returns a fallback number even when the band has no such value, so the flag is tested
    // before the number.
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    if (!hasNoData) return "its no-data value is missing";
    if (!SameNumber(noData, expected.noData)) return "its no-data value differs";
    return {};
}

}  // namespace

void NoteGdalStepFailure(const StagedFile& staged, const std::string& what, int error) {
    // GDAL's first words in this call (recorded by the call's handler, and
    // all the note holds before a reason is given), else its last message.
    std::string words;
    // The text is copied before NoteSaveFailure below gives the note its reason. Once a reason is
    // there, the note no longer holds GDAL's words alone, and the last message serves instead.
    if (const FailureNote* note = ActiveFailureNote(); note && !note->HasReason())
        words = note->Text();
    if (words.empty())
        if (const char* message = CPLGetLastErrorMsg()) words = message;
    // The disk is full, the user's quota is used up, or the file would exceed the size limit.
    const bool diskFull = error == ENOSPC || error == EDQUOT || error == EFBIG;
    std::string reason = diskFull ? staged.WriteFailureText(error) : what;
    if (!words.empty()) reason += diskFull ? " (" + words + ")" : ": " + words;
    staged.NoteSaveFailure(reason);
}

// On success the caller owns the dataset and must either pass it to FinishStagedGeoTiff or close
// it and abort the staged file, as WriteGeoTiffLayer does when a row fails.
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
    // The checks above come first because they have nothing to undo; every failure after this
    // point must abort the staged file.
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
    // GDALSetGeoTransform takes a non-const pointer, so it gets a copy.
    double transform[6];
    for (int i = 0; i < 6; ++i)
        transform[i] = shape.geoTransform[i];
    const char* failedStep = nullptr;
    errno = 0;
    // The chain stops at the first failure, which keeps errno and GDAL's message those of the step
    // being named. Each text ends in a space because the quoted path is appended to it.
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
        // Closing can still write to the temporary file, so it precedes the removal; the failure
        // is noted before that, while errno and GDAL's message still belong to the failed step.
        created.reset();
        staged.Abort();
        return nullptr;
    }
    return created.release();
}

bool WriteGeoTiffLine(const StagedFile& staged, GDALRasterBandH band, int32_t row, int32_t count,
                      const void* cells, GDALDataType type) {
    errno = 0;
    // GF_Write only reads from the buffer, which makes the const_cast harmless. The type describes
    // the cells in memory, and the two zeros mean they are tightly packed.
    const CPLErr status = GDALRasterIO(band, GF_Write, 0, row, count, 1, const_cast<void*>(cells),
                                       count, 1, type, 0, 0);
    if (!Failed(status)) return true;
    NoteGdalStepFailure(
        staged, "cannot write row " + std::to_string(row) + " of " + Quoted(staged.Target()),
        errno);
    return false;
}

// The projection becomes a string and the six values are copied, so the result stays valid after
// the shape's pointers expire.
GeoTiffCheck CheckOf(const GeoTiffShape& shape) {
    GeoTiffCheck check;
    check.cols = shape.cols;
    check.rows = shape.rows;
    check.type = shape.type;
    if (shape.geoTransform)
        for (int i = 0; i < 6; ++i)
            check.geoTransform[i] = shape.geoTransform[i];
    if (shape.projection) check.projection = shape.projection;
    check.noData = shape.noData;
    return check;
}

bool FinishStagedGeoTiff(StagedFile& staged, GDALDatasetH dataset, const GeoTiffCheck& expected) {
    if (!dataset) return false;
    // An error left from an earlier GDAL call would otherwise be taken for a failure of the close.
    CPLErrorReset();
    errno = 0;
    GDALClose(dataset);
    // Saved at once, since the calls that follow may change errno. The dataset handle is invalid
    // from here on, whatever the outcome.
    const int error = errno;
    if (Failed(CPLGetLastErrorType())) {
        NoteGdalStepFailure(staged, "cannot finish the GeoTIFF " + Quoted(staged.Target()), error);
        staged.Abort();
        return false;
    }
    std::string mismatch;
    try {
        // The check reads the temporary file, so one that fails it never replaces an earlier file
        // at the target.
        mismatch = Mismatch(staged.TempPath(), expected);
    } catch (...) {
        staged.Abort();  // a stream's staged file outlives the call: nothing stays
        throw;
    }
    if (!mismatch.empty()) {
        staged.NoteSaveFailure("the GeoTIFF written for " + Quoted(staged.Target()) +
                               " does not read back as written: " + mismatch);
        staged.Abort();
        return false;
    }
    // The save counts as done only if this last move succeeds too.
    return staged.Commit();
}

}  // namespace tessella
