// The names a raster gives its class codes: the band's category names, or
// else the name column of its raster attribute table (a land-cover file
// names its classes there, "Value" -> "Class_Name"). Header-only, so the
// program and the picture library (a legend) read them by the same rule.
#pragma once

#include <gdal.h>

#include <cmath>
#include <string>
#include <vector>

namespace tessella::maps {

struct ClassName {
    long long code = 0;
    std::string name;
};

namespace detail {

// The column of the table that holds the names: the one marked as names,
// else the first column of text.
inline int NameColumn(GDALRasterAttributeTableH table) {
    const int marked = GDALRATGetColOfUsage(table, GFU_Name);
    if (marked >= 0) return marked;
    for (int c = 0; c < GDALRATGetColumnCount(table); ++c)
        if (GDALRATGetTypeOfCol(table, c) == GFT_String) return c;
    return -1;
}

// The code of row `row`: the value column (GFU_MinMax, else GFU_Min), the
// table's linear binning, else the row number itself.
inline bool CodeOfRow(GDALRasterAttributeTableH table, int row, long long& code) {
    int column = GDALRATGetColOfUsage(table, GFU_MinMax);
    if (column < 0) column = GDALRATGetColOfUsage(table, GFU_Min);
    double value = row;
    double first = 0.0, size = 0.0;
    if (column >= 0)
        value = GDALRATGetValueAsDouble(table, row, column);
    else if (GDALRATGetLinearBinning(table, &first, &size))
        value = first + row * size;
    if (!(std::fabs(value) < 9e15) || value != std::floor(value)) return false;
    code = static_cast<long long>(value);
    return true;
}

}  // namespace detail

// Every named code of the band, in the order the file lists them; empty
// names are left out. Category names win over the attribute table, as GDAL's
// own tools show them first.
inline std::vector<ClassName> ReadClassNames(GDALRasterBandH band) {
    std::vector<ClassName> names;
    if (char** categories = GDALGetRasterCategoryNames(band)) {
        for (int i = 0; categories[i]; ++i)
            if (*categories[i]) names.push_back({i, categories[i]});
        if (!names.empty()) return names;
    }
    GDALRasterAttributeTableH table = GDALGetDefaultRAT(band);
    if (!table) return names;
    const int column = detail::NameColumn(table);
    if (column < 0) return names;
    for (int row = 0; row < GDALRATGetRowCount(table); ++row) {
        long long code = 0;
        const char* name = GDALRATGetValueAsString(table, row, column);
        if (name && *name && detail::CodeOfRow(table, row, code)) names.push_back({code, name});
    }
    return names;
}

}  // namespace tessella::maps
