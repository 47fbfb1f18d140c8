// Exports: single cells of a band, read without opening the whole grid.
#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "engine/call_scope.h"
#include "engine/engine_state.h"
#include "engine/guard.h"
#include "io/cell_reader.h"
#include "tessella.h"

using namespace tessella;

namespace {

// A cell read that answers NaN both for a NaN cell and for a failure: the
// failure is told apart by its reason alone.
template <typename Value>
Value ReadCell(CellReader* reader, int32_t column, int32_t row) {
    // Starts as NaN, so a null reader, which returns before anything is written, still answers
    // NaN.
    Value value = std::numeric_limits<Value>::quiet_NaN();
    // The bool result is dropped on purpose. What counts is its effect on the failure note: true
    // clears it and false leaves a reason in it, so GetLastFailure right after the call tells a
    // failed read from a cell that is NaN.
    FailingCall<bool>(Engine().failure, "cannot read the cell", nullptr, false, [&] {
        if (!reader) {
            NoteFailure("no cell reader given");
            return false;
        }
        // Settled at compile time, so `value` always binds to the overload of its own type: a
        // 4-byte float goes to Value, an 8-byte double to Value64.
        if constexpr (sizeof(Value) == sizeof(float))
            return reader->Value(column, row, value);
        else
            return reader->Value64(column, row, value);
    });
    return value;
}

}  // namespace

extern "C" {

TESSELLA_API CellReader* OpenCellReader(const char* path, int32_t band) {
    return FailingCall<CellReader*>(Engine().failure, "cannot open", path, nullptr, [&] {
        if (!path) {
            NoteFailure("no path given");
            return static_cast<CellReader*>(nullptr);
        }
        // The nothrow form turns a failed allocation into the specific reason below. From here the
        // unique_ptr deletes the reader if Open refuses or throws.
        std::unique_ptr<CellReader> reader(new (std::nothrow) CellReader);
        if (!reader) {
            NoteFailure("out of memory for a cell reader");
            return static_cast<CellReader*>(nullptr);
        }
        // No reason is noted here: one noted during Open stands, otherwise FailingCall gives
        // "cannot open" with the quoted path.
        if (reader->Open(path, band, Engine().gdal) != ReadStatus::kOk)
            return static_cast<CellReader*>(nullptr);
        // Ownership passes to the host, which gives it back through CloseCellReader.
        return reader.release();
    });
}

TESSELLA_API float CellReaderValue(CellReader* reader, int32_t column, int32_t row) {
    return ReadCell<float>(reader, column, row);
}

TESSELLA_API double CellReaderValue64(CellReader* reader, int32_t column, int32_t row) {
    return ReadCell<double>(reader, column, row);
}

TESSELLA_API float CellReaderNoData(CellReader* reader) {
    // The failure note is not touched here, so a null reader looks the same as one whose no-data
    // value is NaN.
    return reader ? reader->NoData() : std::numeric_limits<float>::quiet_NaN();
}

TESSELLA_API int32_t GetCellReaderGrid(CellReader* reader, int32_t* width, int32_t* height,
                                       double* transform) {
    if (!reader) return 0;
    // Each output is optional; a transform, when given, needs room for six doubles.
    if (width) *width = reader->Width();
    if (height) *height = reader->Height();
    if (transform) std::copy(reader->Transform(), reader->Transform() + 6, transform);
    return 1;
}

TESSELLA_API const char* GetCellReaderProjection(CellReader* reader) {
    return reader ? reader->Projection().c_str() : "";
}

TESSELLA_API void CloseCellReader(CellReader* reader) {
    GuardVoid([&] { delete reader; });
}

}  // extern "C"
