// Mask bytes come from the C runtime allocator. Deriving and widening are one
// vector pass over the layer that writes only the matching cells; a derived
// mask's bounds come from that pass, others' from four scans, each stopping
// at the first nonzero byte seen from its side.
#include "layer/mask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "layer/cell_kernels.h"
#include "layer/cell_value.h"
#include "platform/allocation_fault.h"
#include "platform/failure_note.h"
#include "platform/memory_limit.h"
#include "platform/zeroed_memory.h"

namespace tessella {

namespace {

// A block for the grid, never null for an empty grid, so that "present" does
// not depend on the size.
uint8_t* AllocateMaskBytes(std::size_t bytes, bool zeroed) {
    const std::size_t n = bytes ? bytes : 1;
    uint8_t* block = AllocationShouldFail()
                         ? nullptr
                         : static_cast<uint8_t*>(zeroed ? std::calloc(n, 1) : std::malloc(n));
    if (block && zeroed) AdviseLargePages(block, n);
    if (!block) NoteFailure("out of memory for a mask of " + SizeText(n));
    return block;
}

inline const uint8_t* MaskRow(const CurrentMask& mask, int32_t row) {
    return mask.maskBytes + static_cast<std::ptrdiff_t>(row) * mask.maskStride;
}

// Whether any of the first n bytes is nonzero, eight bytes at a time.
bool AnyNonzero(const uint8_t* bytes, int32_t n) {
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, bytes + i, sizeof w);
        if (w[0] | w[1] | w[2] | w[3]) return true;
    }
    for (; i < n; ++i)
        if (bytes[i]) return true;
    return false;
}

// Columns are scanned a block at a time (one block of each row in turn), so
// the scan reads the grid row by row yet stops at the first block that holds
// a nonzero byte; within it the nearest column to the scan's side wins.
constexpr int32_t kColumnBlock = 64;

int32_t FirstNonzeroColumn(const CurrentMask& mask, int32_t top, int32_t bottom) {
    for (int32_t c0 = 0; c0 < mask.maskCols; c0 += kColumnBlock) {
        int32_t best = std::min(c0 + kColumnBlock, mask.maskCols);
        const int32_t end = best;
        for (int32_t r = top; r <= bottom; ++r) {
            const uint8_t* row = MaskRow(mask, r);
            for (int32_t c = c0; c < best; ++c)
                if (row[c]) {
                    best = c;
                    break;
                }
            if (best == c0) break;
        }
        if (best < end) return best;
    }
    return -1;
}

int32_t LastNonzeroColumn(const CurrentMask& mask, int32_t top, int32_t bottom) {
    for (int32_t c1 = mask.maskCols; c1 > 0; c1 -= kColumnBlock) {
        const int32_t start = std::max(c1 - kColumnBlock, 0);
        int32_t best = start - 1;
        for (int32_t r = top; r <= bottom; ++r) {
            const uint8_t* row = MaskRow(mask, r);
            for (int32_t c = c1 - 1; c > best; --c)
                if (row[c]) {
                    best = c;
                    break;
                }
            if (best == c1 - 1) break;
        }
        if (best >= start) return best;
    }
    return -1;
}

}  // namespace

void ClearMask(CurrentMask& mask) {
    std::free(mask.maskBytes);
    mask.maskBytes = nullptr;
}

void SetMask(CurrentMask& mask, const uint8_t* bytes, int32_t cols, int32_t rows, int32_t stride) {
    ClearMask(mask);
    if (cols < 0 || rows < 0 || stride < cols) {
        NoteFailure("a mask needs sizes of at least 0 and a stride of at least its columns");
        return;
    }
    const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride);
    if (!bytes && total > 0) {
        NoteFailure("no mask bytes given");
        return;
    }
    uint8_t* copy = AllocateMaskBytes(total, false);
    if (!copy) return;
    if (total) std::memcpy(copy, bytes, total);
    mask.maskBytes = copy;
    mask.maskRows = rows;
    mask.maskCols = cols;
    mask.maskStride = stride;
    RecomputeMaskBounds(mask);
}

void SetCurrentMask(CurrentMask& mask, const DiskLayer* layer, int32_t value) {
    ClearMask(mask);
    if (!layer || layer->width < 0 || layer->height < 0) return;
    const int32_t width = layer->width;
    const int32_t height = layer->height;
    const int32_t stride = PaddedStride(width);
    // Zeroed, so the padding bytes of each row hold no stale memory either;
    // only the matching cells are written, so pages without one stay the
    // system's untouched zero pages.
    uint8_t* bytes = AllocateMaskBytes(
        static_cast<std::size_t>(height) * static_cast<std::size_t>(stride), true);
    if (!bytes) return;
    // The bounds are those of the matches, found on the way: the same
    // rectangle RecomputeMaskBounds finds, the whole grid when none.
    MaskBounds bounds{0, 0, width, height};
    const float target = static_cast<float>(value);
    if (TargetCanMatch(*layer, target)) {
        int32_t top = -1, bottom = -1, left = width, right = -1;
        for (int32_t r = 0; r < height; ++r) {
            int32_t last = -1;
            const int32_t first =
                kernels::MarkMatches(bytes + static_cast<std::ptrdiff_t>(r) * stride,
                                     layer->rows[r], width, target, false, last);
            if (first < 0) continue;
            if (top < 0) top = r;
            bottom = r;
            left = std::min(left, first);
            right = std::max(right, last);
        }
        if (top >= 0) bounds = MaskBounds{left, top, right - left + 1, bottom - top + 1};
    }
    mask.maskBytes = bytes;
    mask.maskCols = width;
    mask.maskRows = height;
    mask.maskStride = stride;
    mask.maskBounds = bounds;
}

void UnionMask(CurrentMask& mask, const DiskLayer& layer, int32_t value) {
    if (!mask.maskBytes) {
        NoteFailure("no mask to widen");
        return;
    }
    const float target = static_cast<float>(value);
    if (TargetCanMatch(layer, target)) {
        const int32_t width = std::min(layer.width, mask.maskCols);
        const int32_t height = std::min(layer.height, mask.maskRows);
        for (int32_t r = 0; r < height; ++r) {
            int32_t last = -1;
            kernels::MarkMatches(mask.maskBytes + static_cast<std::ptrdiff_t>(r) * mask.maskStride,
                                 layer.rows[r], width, target, true, last);
        }
    }
    RecomputeMaskBounds(mask);
}

void SetMaskMode(CurrentMask& mask, int32_t mode) {
    mask.maskMode = mode == 1 ? 1 : 0;
}

int32_t ReportMaskBounds(const CurrentMask& mask, int32_t* left, int32_t* top, int32_t* width,
                         int32_t* height) {
    const bool present = mask.maskBytes != nullptr;
    if (left) *left = present ? mask.maskBounds.left : 0;
    if (top) *top = present ? mask.maskBounds.top : 0;
    if (width) *width = present ? mask.maskBounds.width : 0;
    if (height) *height = present ? mask.maskBounds.height : 0;
    return present ? 1 : 0;
}

int32_t IsMaskedCell(const CurrentMask& mask, int32_t column, int32_t row) {
    if (!mask.maskBytes) return 0;
    if (column < 0 || column >= mask.maskCols || row < 0 || row >= mask.maskRows) return 1;
    return MaskRow(mask, row)[column] == 0 ? 1 : 0;
}

void RecomputeMaskBounds(CurrentMask& mask) {
    MaskBounds bounds{0, 0, mask.maskCols, mask.maskRows};
    if (!mask.maskBytes || mask.maskCols <= 0 || mask.maskRows <= 0) {
        mask.maskBounds = bounds;
        return;
    }
    int32_t top = -1;
    for (int32_t r = 0; r < mask.maskRows && top < 0; ++r)
        if (AnyNonzero(MaskRow(mask, r), mask.maskCols)) top = r;
    // Without a nonzero byte the other three scans would find none either.
    if (top >= 0) {
        int32_t bottom = top;
        for (int32_t r = mask.maskRows - 1; r > top; --r)
            if (AnyNonzero(MaskRow(mask, r), mask.maskCols)) {
                bottom = r;
                break;
            }
        // Rows outside top..bottom hold no nonzero byte, so the column scans
        // may skip them without changing what they find.
        const int32_t left = FirstNonzeroColumn(mask, top, bottom);
        const int32_t right = LastNonzeroColumn(mask, top, bottom);
        bounds.top = top;
        bounds.height = bottom - top + 1;
        bounds.left = left;
        bounds.width = right - left + 1;
    }
    mask.maskBounds = bounds;
}

}  // namespace tessella
