/*
 * Tests the shape of a layer's cells and corrects an ASCII grid's header so its numbers survive
 * being read back. All of it works on GDAL's six-number transform, where t[0] and t[3] are the
 * top-left corner, t[1] the cell width and t[5] the negative row step. The rewrite goes through a
 * second file beside the grid, which is renamed over it only once fully written.
 */
#include "convert/grid_geometry.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tessella::cli {

namespace {

// "key value" with the key padded as the engine pads it.
std::string HeaderLine(const char* key, const std::string& value) {
    std::string line = key;
    line.resize(15, ' ');
    return line + value + "\n";
}

// The number after the key of a header line, read in the "C" convention.
double ValueOf(const std::string& line) {
    const std::size_t at = line.find_first_of(" \t");
    // NAN equals nothing, so a line without a readable number makes the later comparison fail and
    // forces the rewrite.
    if (at == std::string::npos) return NAN;
    const std::size_t start = line.find_first_not_of(" \t", at);
    double value = NAN;
    if (start != std::string::npos)
        std::from_chars(line.data() + start, line.data() + line.size(), value);
    return value;
}

}  // namespace

bool CellsAreSquare(const double* t) {
    // Heights are negative, so the sum is the difference in size: 30 and -30.00000001 differ by
    // 1e-8, within the allowed 3e-8.
    return std::fabs(t[1] + t[5]) <= 1e-9 * std::fabs(t[1]);
}

bool NorthUp(const double* t) {
    return t[2] == 0 && t[4] == 0 && t[1] > 0 && t[5] < 0;
}

std::string ExactText(double value) {
    // Fixed notation spells out every zero; the longest shortest-form double needs under 330
    // characters.
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

bool ExactAsciiHeader(const std::string& path, const double* t, int rows, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> head(6);
    for (std::string& line : head)
        if (!std::getline(in, line)) {
            error = "the ASCII grid has no full header";
            return false;
        }
    std::string exact = head[0] + "\n" + head[1] + "\n";
    exact += HeaderLine("xllcorner", ExactText(t[0]));
    // The lower edge is the top plus all row steps: 100 + 10 * -2 gives 80.
    exact += HeaderLine("yllcorner", ExactText(t[3] + rows * t[5]));
    if (CellsAreSquare(t)) {
        exact += HeaderLine("cellsize", ExactText(t[1]));
    } else {
        exact += HeaderLine("dx", ExactText(t[1]));
        exact += HeaderLine("dy", ExactText(-t[5]));
    }
    exact += head[5] + "\n";
    // The engine's six decimals often are the value already (projected grids).
    const double yll = t[3] + rows * t[5];
    if (CellsAreSquare(t) && ValueOf(head[2]) == t[0] && ValueOf(head[3]) == yll &&
        ValueOf(head[4]) == t[1])
        return true;

    const std::string rewritten = path + ".header";
    {
        std::ofstream out(rewritten, std::ios::binary | std::ios::trunc);
        // Six lines were consumed above, so the rest of the stream is the cell rows, copied byte
        // for byte.
        out << exact << in.rdbuf();
        out.flush();
        if (!out) {
            error =
                "cannot rewrite the header of the ASCII grid: " + std::string(std::strerror(errno));
            std::filesystem::remove(rewritten);
            return false;
        }
    }
    std::error_code moving;
    std::filesystem::rename(rewritten, path, moving);
    if (moving) {
        error = "cannot rewrite the header of the ASCII grid: " + moving.message();
        std::filesystem::remove(rewritten, moving);
        return false;
    }
    return true;
}

}  // namespace tessella::cli
