// Scope holders for the program's own GDAL calls: a dataset closed on every
// path, and GDAL's messages kept for the program's message instead of being
// printed in the middle of it.
#pragma once

#include <cpl_error.h>
#include <gdal.h>

#include <memory>
#include <string>

namespace tessella::maps {

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

// GDAL's handlers are kept per thread: each thread that calls GDAL holds one.
class QuietGdal {
  public:
    QuietGdal() {
        CPLErrorReset();
        CPLPushErrorHandler(CPLQuietErrorHandler);
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
    // GDAL's last message as the tail of ours (": message"), or nothing.
    static std::string Last() {
        const char* text = CPLGetLastErrorMsg();
        return text && *text ? std::string(": ") + text : std::string();
    }
};

}  // namespace tessella::maps
