#include "support/gdal_openings.h"

#include <gdal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// The support objects are built with the counter's path; without it the
// runner says so.
#ifndef TESSELLA_GDAL_OPEN_COUNTER_PATH
#define TESSELLA_GDAL_OPEN_COUNTER_PATH ""
#endif

namespace tessella::test {

bool GdalOpening::IsRaster() const {
    if (function != "GDALOpenEx") return true;
    return (flags & GDAL_OF_RASTER) || !(flags & (GDAL_OF_VECTOR | GDAL_OF_MULTIDIM_RASTER));
}

int CountedRun::RasterOpenings() const {
    int count = 0;
    for (const auto& opening : openings)
        count += opening.IsRaster() ? 1 : 0;
    return count;
}

CountedRun RunCountingGdalOpenings(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& logPath) {
    CountedRun run;
    if (!*TESSELLA_GDAL_OPEN_COUNTER_PATH) {
        run.result.err = "this test program was built without the GDAL opening counter";
        return run;
    }
    // Each test runs in a process of its own, so the environment is the
    // test's to change for the child it starts.
    setenv("LD_PRELOAD", TESSELLA_GDAL_OPEN_COUNTER_PATH, 1);
    setenv("TESSELLA_GDAL_OPEN_LOG", logPath.c_str(), 1);
    run.result = RunProgram(program, args);
    unsetenv("LD_PRELOAD");
    unsetenv("TESSELLA_GDAL_OPEN_LOG");
    std::ifstream log(logPath);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        GdalOpening opening;
        std::string flags;
        std::getline(fields, opening.function, '\t');
        std::getline(fields, flags, '\t');
        std::getline(fields, opening.path);
        opening.flags = static_cast<unsigned>(std::strtoul(flags.c_str(), nullptr, 10));
        run.openings.push_back(opening);
    }
    return run;
}

}  // namespace tessella::test
