// Point queries. Every position is checked against the grid it reads, so a
// host's stray position gets the neutral answer and never a read outside.
#include "layer/queries.h"

#include <algorithm>
#include <cmath>

#include "layer/cell_value.h"

namespace tessella {

namespace {

bool Inside(int32_t column, int32_t row, int32_t width, int32_t height) {
    return column >= 0 && column < width && row >= 0 && row < height;
}

int32_t ClassAt(DiskLayer& layer, int32_t column, int32_t row) {
    int32_t width = 0, height = 0, stride = 0;
    const uint8_t* bins = layer.GetBins(&width, &height, &stride);
    if (!bins || !Inside(column, row, width, height)) return 0;
    const uint8_t bin = bins[static_cast<std::ptrdiff_t>(row) * stride + column];
    return bin == 255 ? 0 : bin;
}

}  // namespace

int32_t FractionToCell(int32_t size, float fraction) {
    const float index = std::floor(static_cast<float>(size) * fraction);
    return TruncateToInt32(index);
}

float PointData(const DiskLayer& layer, float xFraction, float yFraction) {
    return ReadCellValue(layer, FractionToCell(layer.width, xFraction),
                         FractionToCell(layer.height, yFraction));
}

float PointDataXY(const DiskLayer& layer, int32_t column, int32_t row) {
    return ReadCellValue(layer, column, row);
}

int32_t PointClass(DiskLayer& layer, float xFraction, float yFraction) {
    // The sizes GetBins reports are the layer's own, so the fractions map onto
    // the same cells as the value queries.
    return ClassAt(layer, FractionToCell(layer.width, xFraction),
                   FractionToCell(layer.height, yFraction));
}

int32_t PointClassXY(DiskLayer& layer, int32_t column, int32_t row) {
    return ClassAt(layer, column, row);
}

int32_t PointClassThroughMask(const DiskLayer& layer, const CurrentMask& mask, int32_t column,
                              int32_t row) {
    if (mask.maskBytes) {
        // No byte of the mask says a cell beyond it is inside.
        if (!Inside(column, row, mask.maskCols, mask.maskRows)) return 0;
        if (mask.maskBytes[static_cast<std::ptrdiff_t>(row) * mask.maskStride + column] == 0)
            return 0;
    }
    if (!layer.bins || !Inside(column, row, layer.width, layer.height)) return 0;
    return layer.bins[static_cast<std::ptrdiff_t>(row) * layer.binStride + column];
}

void FillRectClass(DiskLayer& layer, int32_t column, int32_t row, int32_t columns, int32_t rows,
                   int32_t classCode, int32_t mode) {
    int32_t width = 0, height = 0, stride = 0;
    uint8_t* bins = layer.GetBins(&width, &height, &stride);
    if (!bins || rows <= 0 || columns <= 0 || mode < 0 || mode > 2) return;
    // Clipping in 64 bits: first + count may pass the int32 range.
    const int64_t c0 = std::max<int64_t>(column, 0);
    const int64_t c1 = std::min<int64_t>(static_cast<int64_t>(column) + columns, width);
    const int64_t r0 = std::max<int64_t>(row, 0);
    const int64_t r1 = std::min<int64_t>(static_cast<int64_t>(row) + rows, height);
    const uint8_t code = static_cast<uint8_t>(classCode);
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* line = bins + r * stride;
        for (int64_t c = c0; c < c1; ++c) {
            uint8_t& bin = line[c];
            if (mode == 0 || (mode == 1 && bin != 0) || (mode == 2 && bin == 255)) bin = code;
        }
    }
}

}  // namespace tessella
