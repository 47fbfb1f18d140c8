/*
 * Gives a harness a folder, writes its input there and runs a reader on it. The folder is made at
 * the first ScratchFolder call and its name kept in gFolder for later ones. A folder, file or
 * layer that cannot be made aborts the process, while a failed read is an ordinary result,
 * returned as its status.
 */
#include "fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "io/gdal_dataset.h"
#include "io/read_data_layer.h"
#include "layer/mask_record.h"

namespace tessella::fuzz {

namespace {

std::string gFolder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
}

}  // namespace

const std::string& ScratchFolder() {
    if (gFolder.empty()) {
        std::string base =
            (std::filesystem::temp_directory_path() / "tessella-fuzz-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) std::abort();
        gFolder = name.data();
        // Registered only once gFolder names a real folder, so the exit handler never runs on an
        // empty path.
        std::atexit(RemoveFolder);
    }
    return gFolder;
}

void WriteBytes(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

ReadStatus OpenAndRelease(const std::string& path) {
    DiskLayer* layer = CreateDiskLayer();
    if (!layer) std::abort();
    GdalRegistration gdal;  // never registered: these readers do not use GDAL
    CurrentMask noMask;
    const ReadStatus status = ReadDataLayer(*layer, path.c_str(), 1, gdal, noMask);
    if (status == ReadStatus::kOk) {
        // Touch every cell, so a row shorter than its width shows up.
        volatile float sum = 0;
        // sum is volatile so that the compiler cannot drop these reads, whose result nothing uses.
        for (int32_t r = 0; r < layer->height; ++r)
            for (int32_t c = 0; c < layer->width; ++c)
                sum = sum + layer->rows[r][c];
        DestroyLayer(layer);
    } else {
        DiscardLayer(layer);
    }
    return status;
}

}  // namespace tessella::fuzz
