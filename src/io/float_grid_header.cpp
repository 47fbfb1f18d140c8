// Parsing of the float grid header. Numbers are read in the "C" convention
// (a host's decimal-comma locale changes nothing), with the C runtime's
// leading-number rules: "10 cells" gives 10, a word gives 0.
#include "io/float_grid_header.h"

#include <cstring>

#include "platform/c_locale_number.h"

namespace tessella {

namespace {

// The C locale's white space, fixed here so that a host locale cannot widen it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

float ParseFloat(const char* text) {
    return static_cast<float>(ParseLeadingDouble(text));
}

}  // namespace

std::string FloatGridHeaderPath(const char* dataPath) {
    std::string name(dataPath ? dataPath : "");
    if (name.size() >= 4) name.resize(name.size() - 4);
    return name + ".hdr";
}

void ApplyFloatGridHeaderLine(char* line, FloatGridHeader& header) {
    std::size_t length = std::strlen(line);
    while (length > 0 && IsBlank(line[length - 1]))
        line[--length] = '\0';
    std::size_t split = 0;
    while (split < length && !IsBlank(line[split]))
        ++split;
    if (split == length) return;  // an empty line or a single word
    line[split] = '\0';
    const char* key = line;
    const char* value = line + split + 1;
    while (IsBlank(*value))
        ++value;

    if (std::strcmp(key, "ncols") == 0)
        header.ncols = ParseLeadingInteger(value);
    else if (std::strcmp(key, "nrows") == 0)
        header.nrows = ParseLeadingInteger(value);
    else if (std::strcmp(key, "NODATA_value") == 0)
        header.noData = ParseFloat(value);
    else if (std::strcmp(key, "xllcorner") == 0)
        header.xllcorner = ParseFloat(value);
    else if (std::strcmp(key, "yllcorner") == 0)
        header.yllcorner = ParseFloat(value);
    else if (std::strcmp(key, "cellsize") == 0)
        header.cellsize = ParseFloat(value);
    else if (std::strcmp(key, "byteorder") == 0)
        header.swap = std::strcmp(value, "LSBFIRST") != 0;
}

std::vector<std::string> ReadFloatGridHeaderPieces(std::FILE* in) {
    std::vector<std::string> pieces;
    char line[256];
    while (std::fgets(line, 255, in))
        pieces.emplace_back(line);
    return pieces;
}

FloatGridHeader ParseFloatGridHeader(const std::vector<std::string>& pieces) {
    FloatGridHeader header;
    char line[256];
    for (const std::string& piece : pieces) {
        const std::size_t length = piece.copy(line, sizeof line - 1);
        line[length] = '\0';
        ApplyFloatGridHeaderLine(line, header);
    }
    return header;
}

}  // namespace tessella
