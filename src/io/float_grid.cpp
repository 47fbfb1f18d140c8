// Float grid reader: the header first (nothing is allocated for a header
// that gives no usable size), then the data file, checked against the size
// the header promises before the grid is allocated, one block read per row.
#include "io/float_grid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/ehdr_header.h"
#include "io/float_grid_header.h"
#include "io/open.h"
#include "layer/grid_limits.h"
#include "platform/failure_note.h"

namespace tessella {

namespace {

// unique_ptr does not call its deleter on null, so fclose only sees a stream that was opened, and
// every early return closes it.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Bytes of the whole file, or -1 when the stream cannot seek (a pipe): then
// only the reads themselves can tell a short file.
int64_t FileLength(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    // The stream has to be back at the start: with no bytes to skip, the first row is read from
    // wherever this leaves it.
    if (std::fseek(file, 0, SEEK_SET) != 0 || end < 0) return -1;
    return end;
}

// Reverses the four bytes of each cell in place. The bytes 3F 80 00 00, which are 1.0 stored most
// significant first, become 00 00 80 3F.
void SwapCellBytes(float* row, int32_t count) {
    auto* bytes = reinterpret_cast<uint8_t*>(row);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* cell = bytes + static_cast<std::size_t>(i) * 4;
        const uint8_t b0 = cell[0], b1 = cell[1];
        cell[0] = cell[3];
        cell[1] = cell[2];
        cell[2] = b1;
        cell[3] = b0;
    }
}

// Turns the lower-left corner of the engine's own header into a GDAL-style transform. With 100
// rows, cell size 30 and yllcorner 5000, the top edge is 100 * 30 + 5000 = 8000, and y falls by 30
// per row.
void BuildGeoTransform(const FloatGridHeader& header, double* transform) {
    if (header.cellsize != 0.0f) {
        // The top edge in float arithmetic, as the header's own values are.
        const float top = static_cast<float>(header.nrows) * header.cellsize + header.yllcorner;
        const double terms[6] = {header.xllcorner, header.cellsize, 0, top, 0, -header.cellsize};
        std::memcpy(transform, terms, sizeof terms);
    } else {
        // A cell size of 0, also the value when the header has no such line, gives unit cells; y
        // then starts at yllcorner and grows with the row number.
        const double terms[6] = {header.xllcorner, 1, 0, header.yllcorner, 0, 1};
        std::memcpy(transform, terms, sizeof terms);
    }
}

// skipBytes and refusal keep their defaults, so a header in this form puts the first cell at byte
// 0 and is not refused here; an unusable size is left to the caller's checks.
FloatGridLayout LayoutOfOwnHeader(const std::vector<std::string>& pieces) {
    const FloatGridHeader header = ParseFloatGridHeader(pieces);
    FloatGridLayout layout;
    layout.ncols = header.ncols;
    layout.nrows = header.nrows;
    BuildGeoTransform(header, layout.geoTransform);
    layout.noData = header.noData;
    layout.swap = header.swap;
    return layout;
}

ReadStatus CannotOpen(int error, const std::string& path, const std::string& what) {
    NoteFailure("cannot open " + Quoted(path) + what + ": " + ErrnoText(error));
    return ReadStatus::kCannotOpen;
}

}  // namespace

// Works in order from header to size checks to data. The layer is not touched until the size
// checks have passed, and width and height are set only on success; after a failed row read, the
// layer and scan hold just the rows before it.
ReadStatus ReadFloatGrid(DiskLayer& layer, const char* path, int32_t& width, int32_t& height,
                         kernels::RangeScan* scan) {
    if (!path) return ReadStatus::kCannotOpen;
    FloatGridLayout header;
    const std::string headerPath = FloatGridHeaderPath(path);
    {
        File headerFile(std::fopen(headerPath.c_str(), "r"));
        if (!headerFile) return CannotOpen(errno, headerPath, ", the header of " + Quoted(path));
        const std::vector<std::string> pieces = ReadFloatGridHeaderPieces(headerFile.get());
        // GDAL's EHdr writer (and the BIL convention) names the keys in upper case.
        header = IsEhdrHeader(pieces) ? ReadEhdrLayout(pieces, kUndeclaredNoData)
                                      : LayoutOfOwnHeader(pieces);
    }
    if (!header.refusal.empty()) {
        NoteFailure(Quoted(headerPath) + " cannot be read: " + header.refusal);
        return ReadStatus::kUnsupported;
    }
    const std::string sizeText =
        "ncols " + std::to_string(header.ncols) + ", nrows " + std::to_string(header.nrows);
    // A missing size line leaves 0 and ends here, which also keeps rowBytes below from being a
    // zero divisor.
    if (header.ncols <= 0 || header.nrows <= 0) {
        NoteFailure(Quoted(headerPath) + " gives no usable size: " + sizeText);
        return ReadStatus::kCorrupt;
    }
    // Within this bound ncols * 4 cannot overflow int64, and the later casts to int32 lose
    // nothing.
    if (header.ncols > INT32_MAX || header.nrows > INT32_MAX) {
        NoteFailure(Quoted(headerPath) + " gives a size beyond the engine's grids: " + sizeText);
        return ReadStatus::kTooLarge;
    }

    File data(std::fopen(path, "rb"));
    if (!data) return CannotOpen(errno, path, "");
    const int64_t rowBytes = header.ncols * 4;
    // Compared by division because the product itself could overflow: two sizes near INT32_MAX at
    // 4 bytes a cell come to about 1.8e19, beyond int64.
    if (header.nrows > PTRDIFF_MAX / rowBytes) {
        NoteFailure(Quoted(headerPath) + " gives a size beyond the engine's grids: " + sizeText);
        return ReadStatus::kTooLarge;
    }
    // The product is known to fit by now, so only adding the skipped bytes could still overflow.
    if (header.skipBytes > PTRDIFF_MAX - header.nrows * rowBytes) {
        NoteFailure(Quoted(headerPath) + " gives a size beyond the engine's grids: " + sizeText);
        return ReadStatus::kTooLarge;
    }
    const int64_t needed = header.skipBytes + header.nrows * rowBytes;
    const int64_t length = FileLength(data.get());
    // A longer file is accepted. An unknown length of -1 passes too, and a short file then shows
    // up in the row reads.
    if (length >= 0 && length < needed) {
        NoteFailure(Quoted(path) + ": the data file holds " + std::to_string(length) +
                    " bytes where its header needs " + std::to_string(needed));
        return ReadStatus::kCorrupt;
    }
    // Skipping needs a stream that can seek, so one of unknown length is refused here, though it
    // can be read when no bytes precede the cells.
    if (header.skipBytes > 0 &&
        (length < 0 ||
         std::fseek(data.get(), static_cast<long>(header.skipBytes), SEEK_SET) != 0)) {
        NoteFailure(Quoted(path) + ": cannot skip the " + std::to_string(header.skipBytes) +
                    " bytes its header puts before the cells");
        return ReadStatus::kCorrupt;
    }

    const auto columns = static_cast<int32_t>(header.ncols);
    const auto rowCount = static_cast<int32_t>(header.nrows);
    layer.projectionWkt = nullptr;
    std::memcpy(layer.geoTransform, header.geoTransform, sizeof header.geoTransform);
    layer.noData = header.noData;
    if (!GridFitsInMemory(path, columns, rowCount, GridKind::kValuesAndBins))
        return ReadStatus::kTooLarge;
    if (!AllocateRows(layer, columns, rowCount, false)) {
        NoteGridOutOfMemory(path, columns, rowCount, GridKind::kValuesAndBins);
        return ReadStatus::kTooLarge;
    }
    for (int32_t r = 0; r < rowCount; ++r) {
        if (std::fread(layer.rows[r], sizeof(float), static_cast<std::size_t>(columns),
                       data.get()) != static_cast<std::size_t>(columns)) {
            NoteFailure(Quoted(path) + " ends inside row " + std::to_string(r + 1));
            return ReadStatus::kCorrupt;
        }
        // Swapped before the scan, which would otherwise take its range from cells in the wrong
        // byte order.
        if (header.swap) SwapCellBytes(layer.rows[r], columns);
        if (scan) kernels::ScanValidRow(layer.rows[r], columns, layer.noData, *scan);
    }
    width = columns;
    height = rowCount;
    return ReadStatus::kOk;
}

}  // namespace tessella
