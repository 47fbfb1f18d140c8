// Whether a grid can be held before any of it is allocated, and the words a
// failed opening or build gives when it cannot.
#pragma once

#include <cstdint>

namespace tessella {

enum class GridKind { kValuesAndBins, kBinsOnly };

// Bytes a layer of width x height needs: the value rows with their table and
// block headers (for a full layer) and the padded bin grid.
uint64_t GridBytes(int32_t width, int32_t height, GridKind kind);

// False, with "'x.tif' is too large: W x H cells need N GiB" as the reason
// (without the name when subject is null), when the grid exceeds the
// machine's physical memory.
bool GridFitsInMemory(const char* subject, int32_t width, int32_t height, GridKind kind);

// The reason for an allocation that failed while the grid was being laid out.
void NoteGridOutOfMemory(const char* subject, int32_t width, int32_t height, GridKind kind);

}  // namespace tessella
