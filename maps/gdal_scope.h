// Scope holders for the program's own GDAL calls: a dataset closed on every
// path, and GDAL's messages kept for the program's message instead of being
// printed in the middle of it.
#pragma once

#include <cpl_error.h>
#include <gdal.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/memory_words.h"

namespace tessella::maps {

struct DatasetCloser {
    // Drops this holder's reference: a dataset a host handed over (and
    // referenced) stays open for the host.
    void operator()(void* dataset) const { GDALReleaseDataset(dataset); }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

// GDAL's handlers are kept per thread: each thread that calls GDAL holds one.
// A message that says an allocation failed is kept too, warnings included:
// GDAL goes on after many of them with a dataset that lacks what it could
// not read (a system, a no-data value), which must not pass for the file.
class QuietGdal {
  public:
    QuietGdal() {
        CPLErrorReset();
        CPLPushErrorHandlerEx(Record, this);
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
    // GDAL's last message as the tail of ours (": message"), or nothing.
    static std::string Last() {
        const char* text = CPLGetLastErrorMsg();
        return text && *text ? std::string(": ") + text : std::string();
    }
    // Whether GDAL said, while this was the innermost scope, that it ran out
    // of memory; its first words on it, as the tail of ours.
    bool RanOutOfMemory() const { return memory_[0] != '\0'; }
    std::string MemoryMessage() const { return std::string(": ") + memory_; }

  private:
    static void CPL_STDCALL Record(CPLErr level, CPLErrorNum number, const char* message) {
        auto* scope = static_cast<QuietGdal*>(CPLGetErrorHandlerUserData());
        if (!scope || level < CE_Warning || scope->RanOutOfMemory() ||
            !SaysOutOfMemory(number == CPLE_OutOfMemory, message))
            return;
        // Kept without allocating: memory is what ran out.
        std::strncpy(scope->memory_, message && *message ? message : "out of memory",
                     sizeof scope->memory_ - 1);
    }
    char memory_[256] = {};
};

}  // namespace tessella::maps
