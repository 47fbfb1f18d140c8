// The built-in class colours and the reading of colour files.
#include "common/colour_table.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace tessella::cli {

namespace {

// Twelve colours that stay apart from each other and from the light greys the
// display uses for missing and masked cells.
constexpr int32_t kQualitative[] = {0x1B9E77, 0xD95F02, 0x7570B3, 0xE7298A, 0x66A61E, 0xE6AB02,
                                    0xA6761D, 0x1F78B4, 0xB2182B, 0x4D4D4D, 0x01665E, 0x8E0152};

}  // namespace

std::vector<int32_t> BuiltInClassColours() {
    std::vector<int32_t> table(256, 0);
    const int n = static_cast<int>(sizeof kQualitative / sizeof kQualitative[0]);
    // The colours repeat after twelve: code 13 gives (13 - 1) % 12 = 0, the same colour as code 1.
    // Entries 0, 254 and 255 stay 0.
    for (int code = 1; code <= 253; ++code)
        table[code] = kQualitative[(code - 1) % n];
    return table;
}

bool ParseHexColour(const std::string& text, uint32_t& colour) {
    if (text.size() != 7 || text[0] != '#') return false;
    uint32_t value = 0;
    const auto result = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    // Six hex digits must be used up: "#12345G" stops at the 'G' and is refused. The caller's
    // colour is written only on success.
    if (result.ec != std::errc() || result.ptr != text.data() + 7) return false;
    colour = value;
    return true;
}

bool ReadColourFile(const std::string& path, std::vector<int32_t>& table, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    // Skipped lines are counted too, so the number in a message matches the line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // Drops the carriage return that a file with Windows line ends leaves behind.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string code, colour, extra;
        if (!(fields >> code) || code[0] == '#') continue;
        int value = 0;
        const auto parsed = std::from_chars(code.data(), code.data() + code.size(), value);
        uint32_t rgb = 0;
        // The fields are read in order, and a third one fails the line: "5 #FF0000 red" is an
        // error.
        if (parsed.ec != std::errc() || parsed.ptr != code.data() + code.size() ||
            !(fields >> colour) || !ParseHexColour(colour, rgb) || (fields >> extra)) {
            error = path + ":" + std::to_string(number) + ": expected 'code #RRGGBB'";
            return false;
        }
        // Tested before the code is used as an index, so the table needs at least 254 entries.
        if (value < 1 || value > 253) {
            error = path + ":" + std::to_string(number) + ": class code must be 1 to 253";
            return false;
        }
        // A code given twice keeps its last colour, and entries set before a bad line stay changed
        // when the read fails.
        table[value] = static_cast<int32_t>(rgb);
    }
    return true;
}

}  // namespace tessella::cli
