// Dispatch of OpenDataLayer. It lives with the file readers rather than with
// the layer code, since it is the one place that knows every reader.
#include "io/read_data_layer.h"

#include <cstring>
#include <string>

#include "io/float_grid.h"
#include "io/layer_file.h"
#include "io/open.h"
#include "platform/failure_note.h"
#include "platform/file_set.h"

namespace tessella {

namespace {

// Only the path's letters are folded, so ending must be given as four lower-case characters, and
// length must be at least 4 or tail would point before the path. For "A.RLG", length 5, tail
// starts at index 1 and ".RLG" folds to ".rlg".
bool EndsWithNoCase(const char* path, std::size_t length, const char* ending) {
    const char* tail = path + length - 4;
    for (int i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

}  // namespace

DataReader ChooseDataReader(const char* path) {
    const std::size_t length = std::strlen(path);
    // The length test runs first and keeps the tail inside the string; a path that is just ".rlg"
    // (length 4) falls through to GDAL.
    if (length > 4 && EndsWithNoCase(path, length, ".rlg")) return DataReader::kLayerFile;
    if (length > 4 && EndsWithNoCase(path, length, ".flt")) return DataReader::kFloatGrid;
    return DataReader::kGdal;
}

bool RefuseOwnFormatBand(const char* path, int32_t bandNumber) {
    if (bandNumber == 1 || ChooseDataReader(path) == DataReader::kGdal) return false;
    NoteFailure(Quoted(path) + " has no band " + std::to_string(bandNumber) +
                ": the engine's own formats hold one band");
    return true;
}

ReadStatus ReadDataLayer(DiskLayer& layer, const char* path, int32_t bandNumber,
                         GdalRegistration& gdal, const CurrentMask& mask) {
    if (RefuseOwnFormatBand(path, bandNumber)) return ReadStatus::kUnsupported;
    int32_t width = 0, height = 0;
    ReadStatus status = ReadStatus::kCannotOpen;
    // Range and whole-number test are taken row by row as the rows arrive,
    // so the finishing step walks the grid once, for the histogram.
    kernels::RangeScan scan;
    // A save of this file killed half-way is finished first, so the set
    // opens whole (the earlier one or the new one).
    CompleteInterruptedSave(path);
    switch (ChooseDataReader(path)) {
        case DataReader::kLayerFile:
            status = ReadLayerFile(layer, path, width, height, &scan);
            break;
        case DataReader::kFloatGrid:
            status = ReadFloatGrid(layer, path, width, height, &scan);
            break;
        case DataReader::kGdal:
            status = ReadGdalRaster(layer, path, bandNumber, gdal, width, height, &scan);
            break;
    }
    if (status != ReadStatus::kOk) return status;
    if (FinishOpenedLayer(layer, width, height, mask, &scan)) return ReadStatus::kOk;
    NoteFailure("out of memory while finishing " + Quoted(path));
    return ReadStatus::kTooLarge;
}

// Judges by the path's ending alone, without opening the file; a reason is noted only when the
// result is true.
bool RefuseOwnFormatWindow(const char* path) {
    if (ChooseDataReader(path) == DataReader::kGdal) return false;
    NoteFailure(Quoted(path) + ": windows are read through GDAL; the engine reads its own " +
                "formats whole");
    return true;
}

ReadStatus ReadDataLayerWindow(DiskLayer& layer, const char* path, int32_t bandNumber,
                               GdalRegistration& gdal, const CellWindow& window, bool binned) {
    if (RefuseOwnFormatWindow(path)) return ReadStatus::kUnsupported;
    kernels::RangeScan scan;
    const ReadStatus status = ReadGdalRasterWindow(layer, path, bandNumber, gdal, window, &scan);
    if (status != ReadStatus::kOk) return status;
    if (FinishOpenedLayer(layer, window.width, window.height, CurrentMask{}, &scan, binned))
        return ReadStatus::kOk;
    NoteFailure("out of memory while finishing " + Quoted(path));
    return ReadStatus::kTooLarge;
}

}  // namespace tessella
