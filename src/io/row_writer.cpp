// The three sinks of the streaming writer. Every row reaches its sink with
// one write: raw rows as one block, ASCII lines formatted into a buffer
// first, GeoTIFF rows as one GDAL line write. The row calls have no result,
// so a sink that fails once stays broken and says so until it is completed.
#include "io/row_writer.h"

#include <cpl_string.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "io/geotiff_steps.h"
#include "io/number_text.h"
#include "platform/failure_note.h"

namespace tessella {

namespace {

constexpr float kMissingNoData = -9999.0f;  // the header's value for a NaN no-data

double HeaderNoData(float noData) {
    return static_cast<double>(std::isnan(noData) ? kMissingNoData : noData);
}

bool IsFileKind(int32_t kind) {
    return kind == kRawRowsKind || kind == kAsciiGridKind;
}

bool SinkOpen(const RowWriter& writer) {
    return IsFileKind(writer.writerKind) ? writer.writerFile != nullptr
                                         : writer.writerDataset != nullptr;
}

// Empties a text and gives its memory back: a save that has ended keeps
// nothing of its own.
void ReleaseText(std::string& text) noexcept {
    std::string().swap(text);
}

// Closes the sink without putting anything in place: the temporary file
// goes, an earlier file stays.
void DropSink(RowWriter& writer) {
    if (writer.writerDataset) GDALClose(writer.writerDataset);
    writer.writerDataset = nullptr;
    writer.writerBand = nullptr;
    writer.writerFile = nullptr;  // closed by the staged file
    writer.staged.reset();        // removes the temporary file, unless committed
    std::vector<char>().swap(writer.lineBuffer);
}

// The reason a write just noted becomes the save's: repeated by every later
// call until the completion.
void Break(RowWriter& writer) noexcept {
    writer.broken = true;
    try {
        const FailureNote* note = ActiveFailureNote();
        const char* text = note ? note->Text() : "";
        writer.brokenReason = *text ? text
                              : writer.staged
                                  ? "a write failed while saving " + Quoted(writer.staged->Target())
                                  : "a write failed";
    } catch (...) {
        writer.brokenReason.clear();  // repeated as "out of memory"
    }
    DropSink(writer);
}

const char* BrokenReason(const RowWriter& writer) {
    return writer.brokenReason.empty() ? "out of memory" : writer.brokenReason.c_str();
}

bool OpenFileSink(RowWriter& writer, const RowSaveTarget& target, float headerNoData) {
    if (target.kind == kAsciiGridKind && !target.geoTransform) {
        NoteFailure("no geotransform given for the ASCII grid " + Quoted(target.path));
        return false;
    }
    if (!writer.staged->Begin(target.path, StagedFile::Writer::kStream)) return false;
    writer.writerFile = writer.staged->Stream();
    if (target.kind == kAsciiGridKind) {
        const std::string header =
            AsciiGridHeaderText(target.geoTransform, target.cols, target.rows, headerNoData);
        writer.missingText = AsciiNoDataText(headerNoData);
        if (!writer.staged->Write(header.data(), header.size())) {
            DropSink(writer);
            return false;
        }
    }
    return true;
}

bool OpenGeoTiffSink(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                     GDALDataType type, double noData) {
    writer.writerOptions = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
    GeoTiffShape shape;
    shape.cols = target.cols;
    shape.rows = target.rows;
    shape.type = type;
    shape.geoTransform = target.geoTransform;
    shape.projection = target.projection;
    shape.noData = noData;
    writer.expected = CheckOf(shape);
    writer.writerDataset = CreateStagedGeoTiff(*writer.staged, gdal, target.path, shape,
                                               writer.writerOptions, writer.writerBand);
    if (!writer.writerDataset) {
        // Nothing will use the options now; releasing them here keeps a later
        // start from dropping them unreleased.
        CSLDestroy(writer.writerOptions);
        writer.writerOptions = nullptr;
        return false;
    }
    return true;
}

// Whatever the sink's opening did not finish (a failure, an exception such
// as a failed allocation) leaves nothing open: the later rows and the
// completion then find no save.
bool OpenSink(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
              GDALDataType type, float headerNoData, double bandNoData) {
    bool open = false;
    try {
        writer.staged.emplace();
        open = IsFileKind(target.kind) ? OpenFileSink(writer, target, headerNoData)
                                       : OpenGeoTiffSink(writer, gdal, target, type, bandNoData);
    } catch (...) {
        AbandonSave(writer);
        throw;
    }
    if (!open) AbandonSave(writer);
    return open;
}

bool Start(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
           GDALDataType type, float headerNoData, double bandNoData) {
    CompleteSave(writer);
    // The save just completed was the host's earlier one; whatever it noted
    // is not why this start fails or succeeds.
    if (FailureNote* note = ActiveFailureNote()) note->Clear();
    writer.writerKind = target.kind;
    if (!target.path || !*target.path) {
        NoteFailure("no path to save to");
        return false;
    }
    writer.cols = target.cols;
    writer.rows = target.rows;
    writer.rowsWritten = 0;
    return OpenSink(writer, gdal, target, type, headerNoData, bandNoData);
}

// Whether a row call goes ahead: a broken save repeats why it broke, a
// closed one ignores the row, and a row without cells is refused.
bool RowGoesAhead(const RowWriter& writer, int32_t count, const void* values) {
    if (writer.broken) {
        NoteFailure(BrokenReason(writer));
        return false;
    }
    if (!SinkOpen(writer)) return false;
    if (count < 0) {
        NoteFailure("a row of " + std::to_string(count) + " cells is not written");
        return false;
    }
    if (count > 0 && !values) {
        NoteFailure("a row without its cells is not written");
        return false;
    }
    return true;
}

// A row call that ends in an exception (a failed allocation on the way)
// breaks the save as a failed write does: the row may be missing.
class BreakOnException {
  public:
    explicit BreakOnException(RowWriter& writer) : writer_(writer) {}
    ~BreakOnException() {
        if (std::uncaught_exceptions() > exceptions_) Break(writer_);
    }
    BreakOnException(const BreakOnException&) = delete;
    BreakOnException& operator=(const BreakOnException&) = delete;

  private:
    RowWriter& writer_;
    int exceptions_ = std::uncaught_exceptions();
};

// Room for the cells of one ASCII line, separators and line end; null, with
// the reason noted, when the buffer cannot grow.
char* LineRoom(RowWriter& writer, int32_t count, std::size_t perCell) {
    try {
        writer.lineBuffer.resize(static_cast<std::size_t>(count) * (perCell + 1) + 1);
    } catch (const std::bad_alloc&) {
        writer.staged->NoteSaveFailure("out of memory for a line of " + std::to_string(count) +
                                       " cells while writing " + Quoted(writer.staged->Target()));
        return nullptr;
    }
    return writer.lineBuffer.data();
}

bool WriteLine(RowWriter& writer, char* end) {
    *end = '\n';
    const std::size_t bytes = static_cast<std::size_t>(end + 1 - writer.lineBuffer.data());
    return writer.staged->Write(writer.lineBuffer.data(), bytes);
}

bool WriteFloatLine(RowWriter& writer, int32_t count, const float* values) {
    const std::size_t perCell = std::max(kFloatFixedTextMax, writer.missingText.size());
    char* out = LineRoom(writer, count, perCell);
    if (!out) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) *out++ = ' ';
        if (std::isnan(values[i])) {
            std::memcpy(out, writer.missingText.data(), writer.missingText.size());
            out += writer.missingText.size();
        } else {
            out = AppendExactFloat(out, values[i]);
        }
    }
    return WriteLine(writer, out);
}

bool WriteIntLine(RowWriter& writer, int32_t count, const int32_t* values) {
    static const char kMissing[] = "-9999";
    char* out = LineRoom(writer, count, kIntTextMax);
    if (!out) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) *out++ = ' ';
        if (values[i] == 255) {
            std::memcpy(out, kMissing, sizeof kMissing - 1);
            out += sizeof kMissing - 1;
        } else {
            out = AppendInt(out, values[i]);
        }
    }
    return WriteLine(writer, out);
}

bool WriteGeoTiffRow(RowWriter& writer, int32_t row, int32_t count, const void* values,
                     GDALDataType type) {
    if (row < 0 || row >= writer.rows || count > writer.cols) {
        writer.staged->NoteSaveFailure(
            "row " + std::to_string(row) + " of " + std::to_string(count) +
            " cells is outside the " + std::to_string(writer.cols) + " x " +
            std::to_string(writer.rows) + " grid of " + Quoted(writer.staged->Target()));
        return false;
    }
    if (count == 0) return true;
    return WriteGeoTiffLine(*writer.staged, writer.writerBand, row, count, values, type);
}

// Ends the save when the scope does, on every path.
class SaveEnd {
  public:
    explicit SaveEnd(RowWriter& writer) : writer_(writer) {}
    ~SaveEnd() { AbandonSave(writer_); }
    SaveEnd(const SaveEnd&) = delete;
    SaveEnd& operator=(const SaveEnd&) = delete;

  private:
    RowWriter& writer_;
};

}  // namespace

bool StartFloatSave(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                    float noData) {
    return Start(writer, gdal, target, GDT_Float32, noData, static_cast<double>(noData));
}

bool StartClassifiedSave(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                         int32_t noData) {
    return Start(writer, gdal, target, GDT_Int16, static_cast<float>(noData),
                 static_cast<double>(noData));
}

void KeepStartFailure(RowWriter& writer, const char* reason) noexcept {
    AbandonSave(writer);
    writer.broken = true;
    try {
        writer.brokenReason = reason ? reason : "";
    } catch (...) {
        writer.brokenReason.clear();  // repeated as "out of memory"
    }
}

void AddFloatRow(RowWriter& writer, int32_t row, int32_t count, const float* values) {
    if (!RowGoesAhead(writer, count, values)) return;
    BreakOnException guard(writer);
    bool written = false;
    switch (writer.writerKind) {
        case kRawRowsKind:
            written = writer.staged->Write(values, static_cast<std::size_t>(count) * sizeof(float));
            break;
        case kAsciiGridKind:
            written = WriteFloatLine(writer, count, values);
            break;
        default:
            written = WriteGeoTiffRow(writer, row, count, values, GDT_Float32);
    }
    if (!written)
        Break(writer);
    else
        ++writer.rowsWritten;
}

void AddIntRow(RowWriter& writer, int32_t row, int32_t count, const int32_t* values) {
    if (!RowGoesAhead(writer, count, values)) return;
    BreakOnException guard(writer);
    bool written = false;
    switch (writer.writerKind) {
        case kRawRowsKind:
            written =
                writer.staged->Write(values, static_cast<std::size_t>(count) * sizeof(int32_t));
            break;
        case kAsciiGridKind:
            written = WriteIntLine(writer, count, values);
            break;
        default:
            written = WriteGeoTiffRow(writer, row, count, values, GDT_Int32);
    }
    if (!written)
        Break(writer);
    else
        ++writer.rowsWritten;
}

bool CompleteSave(RowWriter& writer) {
    // Whatever ends the completion, a failed allocation included, the writer
    // holds nothing afterwards: no temporary file, no buffer, no reason.
    const SaveEnd end(writer);
    bool done = false;
    if (writer.broken) {
        NoteFailure(BrokenReason(writer));
    } else if (writer.writerFile && writer.rowsWritten < writer.rows) {
        // A reader would take the short file for the whole grid, or fail on it.
        writer.staged->NoteSaveFailure("only " + std::to_string(writer.rowsWritten) + " of the " +
                                       std::to_string(writer.rows) +
                                       " rows declared were written to " +
                                       Quoted(writer.staged->Target()));
    } else if (writer.writerFile) {
        writer.writerFile = nullptr;  // the commit closes it
        done = writer.staged->Commit();
    } else if (writer.writerDataset) {
        GDALDatasetH dataset = writer.writerDataset;
        writer.writerDataset = nullptr;
        writer.writerBand = nullptr;
        done = FinishStagedGeoTiff(*writer.staged, dataset, writer.expected);
    }
    return done;
}

void AbandonSave(RowWriter& writer) {
    DropSink(writer);
    if (writer.writerOptions) CSLDestroy(writer.writerOptions);
    writer.writerOptions = nullptr;
    writer.broken = false;
    ReleaseText(writer.brokenReason);
    ReleaseText(writer.missingText);
    ReleaseText(writer.expected.projection);
    writer.rowsWritten = 0;
}

std::string AsciiNoDataText(float noData) {
    char text[kFixedTextMax];
    return std::string(text, AppendExactReal(text, HeaderNoData(noData)));
}

std::string AsciiGridHeaderText(const double* geoTransform, int32_t cols, int32_t rows,
                                float noData) {
    struct Line {
        const char* key;  // padded so that every value starts in column 16
        bool isInt;
        int32_t whole;
        double real;
    };
    const Line lines[6] = {
        {"ncols          ", true, cols, 0},
        {"nrows          ", true, rows, 0},
        {"xllcorner      ", false, 0, geoTransform[0]},
        {"yllcorner      ", false, 0,
         geoTransform[3] + static_cast<double>(rows) * geoTransform[5]},
        {"cellsize       ", false, 0, geoTransform[1]},
        {"NODATA_value   ", false, 0, HeaderNoData(noData)},
    };
    char text[6 * (16 + kFixedTextMax + 1)];
    char* out = text;
    for (const Line& line : lines) {
        const std::size_t keyLength = std::strlen(line.key);
        std::memcpy(out, line.key, keyLength);
        out += keyLength;
        out = line.isInt ? AppendInt(out, line.whole) : AppendExactReal(out, line.real);
        *out++ = '\n';
    }
    return std::string(text, static_cast<std::size_t>(out - text));
}

}  // namespace tessella
