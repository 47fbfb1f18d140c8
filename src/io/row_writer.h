// The streaming row writer: one save at a time of a grid that the host
// hands over row by row, into raw rows (kind 1), an ASCII grid (kind 2) or a
// DEFLATE-compressed single-band GeoTIFF (any other kind).
#pragma once

#include <gdal.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "layer/gdal_dataset.h"

namespace tessella {

struct RowWriter {
    int32_t writerKind = 0;
    std::FILE* writerFile = nullptr;       // kinds 1 and 2
    GDALDatasetH writerDataset = nullptr;  // the GeoTIFF kind
    GDALRasterBandH writerBand = nullptr;  // band 1 of writerDataset
    char** writerOptions = nullptr;        // COMPRESS=DEFLATE, kept until completed
    std::vector<char> lineBuffer;          // one ASCII grid line, written at once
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
// whole-number no-data value. True when the sink is open.
bool StartFloatSave(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                    float noData);
bool StartClassifiedSave(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                         int32_t noData);

// Rows of kinds 1 and 2 are appended in call order (the row number is not
// used); GeoTIFF rows land at their row number. A negative count, no cells
// or no open sink writes nothing.
void AddFloatRow(RowWriter& writer, int32_t row, int32_t count, const float* values);
void AddIntRow(RowWriter& writer, int32_t row, int32_t count, const int32_t* values);

// Closes whatever is open; afterwards the writer holds nothing.
void CompleteSave(RowWriter& writer);

// The six header lines of an ASCII grid, each value starting in column 16;
// the lower edge is the top plus rows times the cell height.
void WriteAsciiGridHeader(std::FILE* file, const double* geoTransform, int32_t cols, int32_t rows,
                          float noData);

}  // namespace tessella
