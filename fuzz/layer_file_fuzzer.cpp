// Fuzz harness for the engine's own layer format: any bytes, opened as a
// ".rlg" file the way OpenDataLayer opens it.
#include <cstddef>
#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace tessella::fuzz;
    static const std::string path = ScratchFolder() + "/input.rlg";
    WriteBytes(path, data, size);
    OpenAndRelease(path);
    return 0;
}
