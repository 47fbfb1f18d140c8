/*
 * Turns floats into raw cell bytes and writes them beside a header of the same base name. The
 * header text is written as given and not checked against the cells, so tests can pair any two.
 */
#include "support/float_grid_files.h"

#include <cstdint>
#include <cstring>

#include "support/fixtures.h"

namespace tessella::test {

std::vector<uint8_t> FloatCells(const std::vector<float>& values, bool bigEndian) {
    std::vector<uint8_t> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        uint8_t cell[4];
        std::memcpy(cell, &values[i], 4);
        // On a little-endian host 1.0f is 00 00 80 3F in memory; bigEndian reverses it to 3F 80 00
        // 00.
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = bigEndian ? cell[3 - b] : cell[b];
    }
    return bytes;
}

std::string WriteFloatGrid(const std::string& dir, const std::string& name,
                           const std::string& headerText, const std::vector<uint8_t>& cells,
                           const std::string& extension) {
    WriteText(dir + "/" + name + ".hdr", headerText);
    const std::string dataPath = dir + "/" + name + extension;
    WriteFile(dataPath, cells);
    return dataPath;
}

}  // namespace tessella::test
