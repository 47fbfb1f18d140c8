// Answering a point query on a raster: the value and the class at a map
// position (or a longitude and latitude), found through the inverse of the
// layer's geotransform. Used by `tessella query` and by the demo.
#pragma once

#include <string>

namespace tessella::cli {

struct PointQuery {
    std::string path;
    double x = 0.0;
    double y = 0.0;
    bool lonlat = false;  // x, y are longitude and latitude in degrees
};

// Prints the answer on stdout; returns the exit code (1 also when the
// position falls outside the layer).
int AnswerPointQuery(const PointQuery& query);

}  // namespace tessella::cli
