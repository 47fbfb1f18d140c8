/*
 * Recognises an upper-case key/value raster header and turns its lines into the layout of a float
 * grid. IsEhdrHeader decides whether the lines are of this kind, and ReadEhdrLayout then reads
 * them; both split lines with SplitLine. Reading has two stages: ApplyPair gathers the raw values
 * line by line, and only after the last line are the refusal, byte order, no-data value and
 * geotransform derived, because keys may come in any order. A layout with a refusal text is still
 * filled in, so the caller must look at that text before using the rest.
 */
#include "io/ehdr_header.h"

#include <cctype>
#include <optional>

#include "platform/c_locale_number.h"

namespace tessella {

namespace {

// A fixed list instead of std::isspace, so the result does not hang on the locale and a negative
// char does no harm.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct KeyValue {
    std::string key;  // upper case
    std::string value;
};

// "key value": the first word and the rest after the blanks; lines of one
// word give no pair.
std::optional<KeyValue> SplitLine(const std::string& line) {
    // Four positions cut the line. For "ncols  480" ending in a carriage return, start is 0, split
    // 5, value 7 and end 10, giving the key NCOLS and the value 480.
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    std::size_t split = start;
    while (split < line.size() && !IsBlank(line[split]))
        ++split;
    std::size_t value = split;
    while (value < line.size() && IsBlank(line[value]))
        ++value;
    // Trims blanks from the right, including the carriage return of a Windows line ending.
    // Stopping at value keeps the scan from running back into the key.
    std::size_t end = line.size();
    while (end > value && IsBlank(line[end - 1]))
        --end;
    if (split == start || value >= end) return std::nullopt;
    KeyValue pair{line.substr(start, split - start), line.substr(value, end - value)};
    for (char& c : pair.key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return pair;
}

// The values GDAL's reader keeps while it goes through the lines.
struct EhdrValues {
    double ulx = 0.5, uly = 0.5, xdim = 1, ydim = 1;
    // Kept apart from uly because the upper y can be worked out only once the row count and cell
    // height are known, and those may follow on later lines.
    std::optional<double> yll;
    bool centre = true;
    bool georeferenced = false;
    std::optional<double> noData;
    std::string byteOrder, pixelType;
    // A negative row size means that none was declared, and RefusalOf then skips its check.
    int64_t bits = 32, bands = 1, bandRowBytes = -1, totalRowBytes = -1, bandGapBytes = 0;
};

// A key given twice keeps its last value, and an unknown key changes nothing. The comma operators
// keep several assignments in one branch of the chain; a semicolon in their place would break the
// else that follows.
void ApplyPair(const KeyValue& pair, EhdrValues& v, FloatGridLayout& layout) {
    const char* text = pair.value.c_str();
    const std::string& k = pair.key;
    const auto number = [&] { return ParseLeadingDouble(text); };
    const auto whole = [&] { return ParseLeadingInteger(text); };
    if (k == "NCOLS")
        layout.ncols = whole();
    else if (k == "NROWS")
        layout.nrows = whole();
    else if (k == "NBANDS")
        v.bands = whole();
    else if (k == "NBITS")
        v.bits = whole();
    else if (k == "PIXELTYPE")
        v.pixelType = pair.value;
    else if (k == "BYTEORDER")
        v.byteOrder = pair.value;
    else if (k == "SKIPBYTES")
        layout.skipBytes = whole();
    else if (k == "BANDROWBYTES")
        v.bandRowBytes = whole();
    else if (k == "TOTALROWBYTES")
        v.totalRowBytes = whole();
    else if (k == "BANDGAPBYTES")
        v.bandGapBytes = whole();
    else if (k == "NODATA" || k == "NODATA_VALUE")
        v.noData = number();
    else if (k == "ULXMAP")
        v.ulx = number(), v.georeferenced = true;
    else if (k == "ULYMAP")
        v.uly = number(), v.georeferenced = true;
    else if (k == "XDIM")
        v.xdim = number(), v.georeferenced = true;
    else if (k == "YDIM")
        v.ydim = number(), v.georeferenced = true;
    else if (k == "CELLSIZE")
        v.xdim = v.ydim = number(), v.georeferenced = true;
    else if (k == "XLLCORNER")
        v.ulx = number(), v.centre = false, v.georeferenced = true;
    else if (k == "XLLCENTER")
        v.ulx = number(), v.georeferenced = true;
    else if (k == "YLLCORNER")
        v.yll = number(), v.centre = false, v.georeferenced = true;
    else if (k == "YLLCENTER")
        v.yll = number(), v.georeferenced = true;
}

// Why the cells are not one band of packed 32-bit floats; empty when they are.
std::string RefusalOf(const EhdrValues& v, const FloatGridLayout& layout) {
    // Only the first letter counts, in either case: FLOAT and f both pass, while SIGNEDINT is
    // refused. A header without PIXELTYPE is taken as float.
    const char first =
        v.pixelType.empty()
            ? 'F'
            : static_cast<char>(std::toupper(static_cast<unsigned char>(v.pixelType[0])));
    if (v.bands != 1)
        return "it describes " + std::to_string(v.bands) +
               " bands; the float grid reader reads one band";
    if (v.bits != 32 || first != 'F')
        return "it describes cells of " + std::to_string(v.bits) + " bits of PIXELTYPE " +
               (v.pixelType.empty() ? std::string("(none)") : v.pixelType) +
               "; the float grid reader reads 32-bit float cells";
    // For 100 columns a packed row takes 400 bytes, so a declared row size of 400 passes and 404
    // is refused.
    const int64_t rowBytes = layout.ncols * 4;
    if ((v.bandRowBytes >= 0 && v.bandRowBytes != rowBytes) ||
        (v.totalRowBytes >= 0 && v.totalRowBytes != rowBytes) || v.bandGapBytes != 0)
        return "its rows are not packed (BANDROWBYTES, TOTALROWBYTES or BANDGAPBYTES "
               "other than " +
               std::to_string(rowBytes) + " bytes a row)";
    if (layout.skipBytes < 0) return "SKIPBYTES is negative";
    return "";
}

}  // namespace

// Needs both dimension keys, and their spelling decides: "NCOLS 100" with "NROWS 50" is accepted,
// while "ncols 100" rejects the header at once. The loop does not stop when both are found, since
// a lower-case key may still follow.
bool IsEhdrHeader(const std::vector<std::string>& lines) {
    bool cols = false, rows = false;
    for (const std::string& line : lines) {
        // A line that starts with a blank has no key for the engine's own reading.
        if (!line.empty() && IsBlank(line[0])) continue;
        const std::optional<KeyValue> pair = SplitLine(line);
        if (!pair) continue;
        // The key as written, before SplitLine raised its case. Counting from position 0 is right
        // only because lines starting with a blank were skipped above.
        const std::string own = line.substr(0, pair->key.size());
        if (own == "ncols" || own == "nrows") return false;
        cols = cols || pair->key == "NCOLS";
        rows = rows || pair->key == "NROWS";
    }
    return cols && rows;
}

FloatGridLayout ReadEhdrLayout(const std::vector<std::string>& lines, float undeclaredNoData) {
    FloatGridLayout layout;
    EhdrValues v;
    for (const std::string& line : lines)
        if (const std::optional<KeyValue> pair = SplitLine(line)) ApplyPair(*pair, v, layout);
    // Must wait until the lines are all read: the row size check needs the column count, which may
    // come after BANDROWBYTES.
    layout.refusal = RefusalOf(v, layout);
    const char order =
        v.byteOrder.empty()
            ? 'M'
            : static_cast<char>(std::toupper(static_cast<unsigned char>(v.byteOrder[0])));
    layout.swap = order != 'I' && order != 'L';
    layout.noData = v.noData ? static_cast<float>(*v.noData) : undeclaredNoData;
    // Turns a lower y into the upper one. With 100 rows of height 10, YLLCORNER 0 gives 0 + 100 *
    // 10 = 1000, the top edge; YLLCENTER 5 gives 5 + 99 * 10 = 995, the centre of the top row. A
    // lower y replaces ULYMAP if both are present.
    if (v.yll)
        v.uly = *v.yll + static_cast<double>(v.centre ? layout.nrows - 1 : layout.nrows) * v.ydim;
    // Without a position or cell size key the layout keeps the geotransform it started with.
    if (v.georeferenced) {
        // The geotransform starts at the outer corner of the first cell, so centre coordinates
        // move half a cell left and up: the 995 above becomes 995 + 0.5 * 10 = 1000. A single
        // corner key switches this off for both axes.
        const double half = v.centre ? 0.5 : 0.0;
        // GDAL's order: left x, cell width, 0, top y, 0, and the negated cell height, since rows
        // run downwards.
        const double terms[6] = {v.ulx - half * v.xdim, v.xdim, 0,
                                 v.uly + half * v.ydim, 0,      -v.ydim};
        for (int i = 0; i < 6; ++i)
            layout.geoTransform[i] = terms[i];
    }
    return layout;
}

}  // namespace tessella
