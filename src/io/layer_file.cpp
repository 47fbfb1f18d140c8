// Reader and writer of the engine's own layer format. One block read or
// write per row; cells travel bit for bit.
#include "io/layer_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/staged_file.h"

namespace tessella {

namespace {

constexpr int32_t kVersion = 1;
// A grid without columns has no cell bytes to check its row count against,
// yet every row still costs a table entry and a block; beyond this many
// such rows a few bytes of file could claim gigabytes.
constexpr int32_t kMaxRowsWithoutCells = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

template <typename T>
bool ReadOne(std::FILE* file, T& value) {
    return std::fread(&value, sizeof value, 1, file) == 1;
}

// Bytes from the current position to the end, or -1 when the stream cannot
// seek (a pipe): then only the reads themselves can tell a short file.
int64_t RemainingBytes(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
    return static_cast<int64_t>(end) - here;
}

}  // namespace

ReadStatus ReadLayerFile(DiskLayer& layer, const char* path, int32_t& width, int32_t& height,
                         kernels::RangeScan* scan) {
    File file(std::fopen(path, "rb"));
    if (!file) return ReadStatus::kCannotOpen;
    std::FILE* in = file.get();

    int32_t version = 0;
    if (!ReadOne(in, version) || version != kVersion) return ReadStatus::kCorrupt;
    if (std::fread(layer.geoTransform, sizeof(double), 6, in) != 6) return ReadStatus::kCorrupt;
    int32_t projectionLength = 0;
    if (!ReadOne(in, projectionLength)) return ReadStatus::kCorrupt;
    if (projectionLength > 0) {
        const int64_t remaining = RemainingBytes(in);
        if (remaining >= 0 && projectionLength > remaining) return ReadStatus::kCorrupt;
        auto* text = static_cast<char*>(
            layer.heap->Allocate(static_cast<std::size_t>(projectionLength) + 1));
        if (!text) return ReadStatus::kTooLarge;
        text[projectionLength] = '\0';
        layer.projectionWkt = text;
        if (std::fread(text, 1, static_cast<std::size_t>(projectionLength), in) !=
            static_cast<std::size_t>(projectionLength))
            return ReadStatus::kCorrupt;
    }
    if (!ReadOne(in, width) || !ReadOne(in, height) || !ReadOne(in, layer.noData))
        return ReadStatus::kCorrupt;
    if (width < 0 || height < 0) return ReadStatus::kCorrupt;
    if (width == 0 && height > kMaxRowsWithoutCells) return ReadStatus::kTooLarge;

    const int64_t rowBytes = static_cast<int64_t>(width) * 4;
    const int64_t remaining = RemainingBytes(in);
    if (remaining >= 0 && rowBytes > 0 && height > remaining / rowBytes)
        return ReadStatus::kCorrupt;
    if (!AllocateRows(layer, width, height, false)) return ReadStatus::kTooLarge;
    for (int32_t i = 0; i < height; ++i) {
        if (std::fread(layer.rows[i], sizeof(float), static_cast<std::size_t>(width), in) !=
            static_cast<std::size_t>(width))
            return ReadStatus::kCorrupt;
        if (scan) kernels::ScanValidRow(layer.rows[i], width, layer.noData, *scan);
    }
    return ReadStatus::kOk;
}

bool WriteLayerFile(const DiskLayer& layer, const char* path) {
    if (!layer.rows || !path) return false;
    StagedFile staged;
    if (!staged.Begin(path, true)) return false;
    std::FILE* out = staged.Stream();
    bool ok = std::fwrite(&kVersion, sizeof kVersion, 1, out) == 1;
    ok = ok && std::fwrite(layer.geoTransform, sizeof(double), 6, out) == 6;
    const std::size_t textLength = layer.projectionWkt ? std::strlen(layer.projectionWkt) : 0;
    if (textLength > INT32_MAX) return false;
    const auto projectionLength = static_cast<int32_t>(textLength);
    ok = ok && std::fwrite(&projectionLength, sizeof projectionLength, 1, out) == 1;
    if (projectionLength > 0)
        ok = ok && std::fwrite(layer.projectionWkt, 1, textLength, out) == textLength;
    ok = ok && std::fwrite(&layer.width, sizeof layer.width, 1, out) == 1;
    ok = ok && std::fwrite(&layer.height, sizeof layer.height, 1, out) == 1;
    ok = ok && std::fwrite(&layer.noData, sizeof layer.noData, 1, out) == 1;
    const auto width = static_cast<std::size_t>(layer.width > 0 ? layer.width : 0);
    for (int32_t r = 0; ok && r < layer.height; ++r)
        ok = std::fwrite(layer.rows[r], sizeof(float), width, out) == width;
    if (!ok) return false;  // the staged file removes itself
    return staged.Commit();
}

}  // namespace tessella
