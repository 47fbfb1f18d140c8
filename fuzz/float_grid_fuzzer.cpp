// Fuzz harness for the float grid reader: one input holds both files. The
// first two bytes (little-endian) give the length of the header text that
// follows; every byte after the header is the data file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace tessella::fuzz;
    static const std::string header = ScratchFolder() + "/input.hdr";
    static const std::string grid = ScratchFolder() + "/input.flt";
    if (size < 2) return 0;
    const std::size_t headerLength =
        std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0] | (data[1] << 8)));
    WriteBytes(header, data + 2, headerLength);
    WriteBytes(grid, data + 2 + headerLength, size - 2 - headerLength);
    OpenAndRelease(grid);
    return 0;
}
