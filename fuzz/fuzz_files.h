// What the harnesses share: a private folder per fuzzing process, since the
// readers under test open real files through the C runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/read_status.h"
#include "layer/disk_layer.h"

namespace tessella::fuzz {

// A fresh folder for this process, removed when the process exits.
const std::string& ScratchFolder();

// Replaces path with exactly these bytes.
void WriteBytes(const std::string& path, const uint8_t* data, std::size_t size);

// Opens path as OpenDataLayer does (reader, then the finishing step) and
// releases the layer again, walking its grids when the read succeeded.
ReadStatus OpenAndRelease(const std::string& path);

}  // namespace tessella::fuzz
