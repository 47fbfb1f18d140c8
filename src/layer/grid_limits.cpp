/*
 * Works out how many bytes a grid needs and compares that with the machine's physical memory, so
 * that a hopeless size is turned down before allocation. The same byte count feeds the failure
 * texts, both for a grid refused in advance and for an allocation that failed later. Those texts
 * need memory themselves, so both reporters fall back to a short fixed reason when building them
 * throws.
 */
#include "layer/grid_limits.h"

#include <string>

#include "platform/failure_note.h"
#include "platform/memory_limit.h"

namespace tessella {

namespace {

// The row blocks' own bookkeeping: the heap's header and the row table entry.
constexpr uint64_t kPerRowOverhead = 16 + sizeof(float*);

std::string CellsText(int32_t width, int32_t height, GridKind kind) {
    return std::to_string(width) + " x " + std::to_string(height) + " cells need " +
           SizeText(GridBytes(width, height, kind));
}

}  // namespace

uint64_t GridBytes(int32_t width, int32_t height, GridKind kind) {
    // Negative sizes count as 0 bytes and so pass GridFitsInMemory; AllocateRows is what turns
    // them down.
    if (width < 0 || height < 0) return 0;
    const auto rows = static_cast<uint64_t>(height);
    // The padded stride in 64 bits: the widest grids are the ones asked about.
    const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    // For 5 x 2 cells the stride is 8, giving 16 bin bytes; with 8-byte pointers the values add 2
    // * (20 + 24) = 88, so a full layer needs 104.
    uint64_t bytes = rows * stride;
    if (kind == GridKind::kValuesAndBins)
        bytes += rows * (static_cast<uint64_t>(width) * sizeof(float) + kPerRowOverhead);
    return bytes;
}

bool GridFitsInMemory(const char* subject, int32_t width, int32_t height, GridKind kind) {
    if (GridBytes(width, height, kind) <= PhysicalMemoryBytes()) return true;
    try {
        const std::string what = subject ? Quoted(subject) + " is too large: " : "too large: ";
        NoteFailure(what + CellsText(width, height, kind) + ", more than this machine's memory");
    } catch (...) {
        NoteFailure("out of memory");
    }
    return false;
}

void NoteGridOutOfMemory(const char* subject, int32_t width, int32_t height, GridKind kind) {
    try {
        const std::string what = subject ? " for " + Quoted(subject) : std::string();
        NoteFailure("out of memory" + what + ": " + CellsText(width, height, kind));
    } catch (...) {
        NoteFailure("out of memory");
    }
}

}  // namespace tessella
