// Why a reader of outside bytes refused its input. The exports collapse every
// refusal into their own failure value; tests tell them apart.
#pragma once

namespace tessella {

enum class ReadStatus {
    kOk,
    kCannotOpen,   // the file (or a companion file) is not there or not readable
    kCorrupt,      // the bytes contradict the format or end too soon
    kTooLarge,     // the sizes cannot be held in memory
    kUnsupported,  // a readable file the engine cannot take (e.g. no raster band)
};

}  // namespace tessella
