// Runs a program with the GDAL opening counter preloaded and tells which
// datasets it asked GDAL to open.
#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"

namespace tessella::test {

struct GdalOpening {
    std::string function;  // GDALOpen, GDALOpenShared or GDALOpenEx
    unsigned flags = 0;    // GDALOpenEx's flags; the access of the others
    std::string path;
    bool IsRaster() const;  // everything but a vector-only GDALOpenEx
};

struct CountedRun {
    ProgramResult result;
    std::vector<GdalOpening> openings;
    int RasterOpenings() const;
};

// `logPath` must not exist yet; it is left for a failing test to show.
CountedRun RunCountingGdalOpenings(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& logPath);

}  // namespace tessella::test
