// Reader and writer of the engine's own layer format. One block read or
// write per row; cells travel bit for bit.
#include "io/layer_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "layer/grid_limits.h"
#include "platform/failure_note.h"
#include "platform/staged_file.h"

namespace tessella {

namespace {

// Loads and saves a layer as one binary stream: version, six geotransform doubles, projection
// length and text, width, height, no-data value, then the rows of float cells. WriteLayerFile and
// ReadLayerFile must keep the same order and field sizes, because nothing in the file marks where
// a field starts. Values go through memory as they are, so the file has the byte order of the host
// that wrote it. The reader compares each claimed length with the bytes left before it allocates,
// and the writer works on a staged file that is committed only after every write succeeded.
constexpr int32_t kVersion = 1;
// A grid without columns has no cell bytes to check its row count against,
// yet every row still costs a table entry and a block; beyond this many
// such rows a few bytes of file could claim gigabytes.
constexpr int32_t kMaxRowsWithoutCells = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Copies raw bytes into value, so T has to be a plain type whose size matches the field in the
// file. A partly present field counts as a failure.
template <typename T>
bool ReadOne(std::FILE* file, T& value) {
    return std::fread(&value, sizeof value, 1, file) == 1;
}

// Bytes from the current position to the end, or -1 when the stream cannot
// seek (a pipe): then only the reads themselves can tell a short file.
int64_t RemainingBytes(std::FILE* file) {
    // The position is restored before returning, so the caller can carry on reading at the same
    // field.
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
    return static_cast<int64_t>(end) - here;
}

// Notes the reason and hands the status back, so a check can refuse in a single return statement.
ReadStatus Refused(ReadStatus status, const char* path, const std::string& why) {
    NoteFailure(Quoted(path) + why);
    return status;
}

}  // namespace

ReadStatus ReadLayerFile(DiskLayer& layer, const char* path, int32_t& width, int32_t& height,
                         kernels::RangeScan* scan) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        // Kept in a local because building the message may change errno.
        const int error = errno;
        NoteFailure("cannot open " + Quoted(path) + ": " + ErrnoText(error));
        return ReadStatus::kCannotOpen;
    }
    std::FILE* in = file.get();
    constexpr ReadStatus kCorrupt = ReadStatus::kCorrupt;

    int32_t version = 0;
    if (!ReadOne(in, version))
        return Refused(kCorrupt, path, " is not a layer file: it ends before its version");
    // The version is the only mark that identifies the format, so an unrelated file is normally
    // turned away here.
    if (version != kVersion)
        return Refused(kCorrupt, path, " is not a layer file: version " + std::to_string(version));
    if (std::fread(layer.geoTransform, sizeof(double), 6, in) != 6)
        return Refused(kCorrupt, path, " ends inside its geotransform");
    int32_t projectionLength = 0;
    if (!ReadOne(in, projectionLength))
        return Refused(kCorrupt, path, " ends before its projection length");
    // The text starts at byte 4 + 48 + 4 = 56. A length of zero or below reads no text and leaves
    // projectionWkt as it was.
    if (projectionLength > 0) {
        const int64_t remaining = RemainingBytes(in);
        // Checked before allocating, so a damaged length cannot demand up to 2 GB for a file of a
        // few bytes.
        if (remaining >= 0 && projectionLength > remaining)
            return Refused(kCorrupt, path,
                           ": its projection text claims " + std::to_string(projectionLength) +
                               " bytes where " + std::to_string(remaining) + " follow");
        // The memory comes from the layer's heap and is not released here on any path. The extra
        // byte holds the terminator, which the file does not store.
        auto* text = static_cast<char*>(
            layer.heap->Allocate(static_cast<std::size_t>(projectionLength) + 1));
        if (!text)
            return Refused(ReadStatus::kTooLarge, path, ": out of memory for its projection");
        text[projectionLength] = '\0';
        layer.projectionWkt = text;
        if (std::fread(text, 1, static_cast<std::size_t>(projectionLength), in) !=
            static_cast<std::size_t>(projectionLength))
            return Refused(kCorrupt, path, " ends inside its projection text");
    }
    // width and height are the caller's variables and are set here, before the checks, so they
    // mean something only when kOk is returned.
    if (!ReadOne(in, width) || !ReadOne(in, height) || !ReadOne(in, layer.noData))
        return Refused(kCorrupt, path, " ends inside its size and no-data value");
    if (width < 0 || height < 0)
        return Refused(
            kCorrupt, path,
            " has a negative size: " + std::to_string(width) + " x " + std::to_string(height));
    if (width == 0 && height > kMaxRowsWithoutCells)
        return Refused(ReadStatus::kTooLarge, path,
                       " claims " + std::to_string(height) + " rows without cells");

    // Widened before multiplying, since a width above 536,870,911 times 4 would overflow int32.
    const int64_t rowBytes = static_cast<int64_t>(width) * 4;
    const int64_t remaining = RemainingBytes(in);
    // Dividing avoids the product height * rowBytes. With width 100 a row takes 400 bytes, so 1000
    // remaining bytes hold 2 whole rows and a height of 3 is refused. Bytes beyond the last row
    // are accepted.
    if (remaining >= 0 && rowBytes > 0 && height > remaining / rowBytes)
        return Refused(kCorrupt, path,
                       ": its " + std::to_string(width) + " x " + std::to_string(height) +
                           " cells need more than the " + std::to_string(remaining) +
                           " bytes that follow");
    if (!GridFitsInMemory(path, width, height, GridKind::kValuesAndBins))
        return ReadStatus::kTooLarge;
    if (!AllocateRows(layer, width, height, false)) {
        NoteGridOutOfMemory(path, width, height, GridKind::kValuesAndBins);
        return ReadStatus::kTooLarge;
    }
    for (int32_t i = 0; i < height; ++i) {
        if (std::fread(layer.rows[i], sizeof(float), static_cast<std::size_t>(width), in) !=
            static_cast<std::size_t>(width))
            return Refused(kCorrupt, path, " ends inside row " + std::to_string(i + 1));
        if (scan) kernels::ScanValidRow(layer.rows[i], width, layer.noData, *scan);
    }
    return ReadStatus::kOk;
}

bool WriteLayerFile(const DiskLayer& layer, const char* path) {
    if (!path || !*path) {
        NoteFailure("no path to save to");
        return false;
    }
    if (!layer.rows) {
        NoteFailure("the layer has no values to save (a classified layer holds only classes)");
        return false;
    }
    const std::size_t textLength = layer.projectionWkt ? std::strlen(layer.projectionWkt) : 0;
    // The format stores the length as an int32, so a longer text could not be described.
    if (textLength > INT32_MAX) {
        NoteFailure("the projection text is too long for the layer format");
        return false;
    }
    StagedFile staged;  // removes the temporary file on every early return
    if (!staged.Begin(path, StagedFile::Writer::kStream)) return false;
    const auto projectionLength = static_cast<int32_t>(textLength);
    // The && chain stops at the first failed write, and its order is the one ReadLayerFile
    // expects.
    bool ok = staged.Write(&kVersion, sizeof kVersion) &&
              staged.Write(layer.geoTransform, 6 * sizeof(double)) &&
              staged.Write(&projectionLength, sizeof projectionLength) &&
              staged.Write(layer.projectionWkt, textLength) &&
              staged.Write(&layer.width, sizeof layer.width) &&
              staged.Write(&layer.height, sizeof layer.height) &&
              staged.Write(&layer.noData, sizeof layer.noData);
    // A negative width counts as 0; cast directly to size_t it would become an enormous row size.
    const std::size_t rowBytes = static_cast<std::size_t>(layer.width > 0 ? layer.width : 0) * 4;
    for (int32_t r = 0; ok && r < layer.height; ++r)
        ok = staged.Write(layer.rows[r], rowBytes);
    // After a failed write Commit is not called, so the staged file does not replace the one at
    // path.
    return ok && staged.Commit();
}

}  // namespace tessella
