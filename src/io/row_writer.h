// The streaming row writer: one save at a time of a grid that the host
// hands over row by row, into raw rows (kind 1), an ASCII grid (kind 2) or a
// DEFLATE-compressed single-band GeoTIFF (any other kind). Every sink writes
// a temporary file beside its target, put in place only by a completion
// after which every write, the flush and the close succeeded.
#pragma once

#include <gdal.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "io/gdal_dataset.h"
#include "io/geotiff_steps.h"
#include "platform/staged_file.h"

namespace tessella {

struct RowWriter {
    int32_t writerKind = 0;
    std::FILE* writerFile = nullptr;       // kinds 1 and 2: the staged file's stream
    GDALDatasetH writerDataset = nullptr;  // the GeoTIFF kind, under the staged name
    GDALRasterBandH writerBand = nullptr;  // band 1 of writerDataset
    char** writerOptions = nullptr;        // COMPRESS=DEFLATE, kept until completed
    std::vector<char> lineBuffer;          // one ASCII grid line, written at once
    std::optional<StagedFile> staged;      // while a save is open: its temporary file
    int32_t cols = 0;                      // the declared grid
    int32_t rows = 0;
    int32_t rowsWritten = 0;   // kinds 1 and 2: rows appended so far
    GeoTiffCheck expected;     // the GeoTIFF kind: what the file must read back as
    std::string missingText;   // ASCII: a NaN cell is written as the header's NODATA_value
    bool broken = false;       // a write failed; the save stays broken until completed
    std::string brokenReason;  // why (empty when even that could not be kept)
};

constexpr int32_t kRawRowsKind = 1;
constexpr int32_t kAsciiGridKind = 2;

// What a start needs to open its sink.
struct RowSaveTarget {
    int32_t kind = 0;
    const char* path = nullptr;
    const char* projection = nullptr;  // may be null or empty: none set
    const double* geoTransform = nullptr;
    int32_t cols = 0;
    int32_t rows = 0;
};

// A start completes any save still open, then opens the new sink. The float
// save's GeoTIFF is Float32; the classified save's is Int16 with a
// whole-number no-data value. True when the sink is open; false with the
// reason noted.
bool StartFloatSave(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                    float noData);
bool StartClassifiedSave(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                         int32_t noData);

// A start that failed leaves nothing open, yet its reason stands as a broken
// save's does: the rows that follow and the completion repeat it, so a host
// that streams on, or completes whatever became of its start, still learns
// why nothing was saved. The completion (or an abandon) ends it.
void KeepStartFailure(RowWriter& writer, const char* reason) noexcept;

// Rows of kinds 1 and 2 are appended in call order (the row number is not
// used); GeoTIFF rows land at their row number. A negative count, no cells
// or no open sink writes nothing. A write that fails breaks the save: its
// temporary file goes, and this call, every later row call and the
// completion note the reason.
void AddFloatRow(RowWriter& writer, int32_t row, int32_t count, const float* values);
void AddIntRow(RowWriter& writer, int32_t row, int32_t count, const int32_t* values);

// Closes whatever is open and puts the file in place when every step
// succeeded and a raw or ASCII stream got every row it declared; otherwise
// notes why and leaves the earlier file as it was. Afterwards the writer
// holds nothing. False when the save failed (or none was open).
bool CompleteSave(RowWriter& writer);

// Drops the open save, if any: its temporary file goes, the earlier file at
// its path stays as it was, and nothing is noted.
void AbandonSave(RowWriter& writer);

// The six header lines of an ASCII grid, each value starting in column 16;
// the lower edge is the top plus rows times the cell height. A NaN no-data
// value is written as -9999. Numbers are exact (io/number_text).
std::string AsciiGridHeaderText(const double* geoTransform, int32_t cols, int32_t rows,
                                float noData);
// The NODATA_value text of that header, which NaN cells of a float row get.
std::string AsciiNoDataText(float noData);

}  // namespace tessella
