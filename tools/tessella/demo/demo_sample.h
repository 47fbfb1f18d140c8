// The synthetic sample of `tessella demo`, written through GDAL.
#pragma once

#include <string>

namespace tessella::cli {

constexpr int kSampleWidth = 320;
constexpr int kSampleHeight = 240;
constexpr double kSampleCell = 30.0;
constexpr double kSampleOriginX = 500000.0;
constexpr double kSampleOriginY = 4650000.0;
constexpr float kSampleNoData = -9999.0f;  // not a restatement: the sample file's declared no-data

// Elevation-like Float32 values over UTM zone 33N with a lake of no-data
// cells; false with a message on stderr when GDAL cannot write it.
bool WriteSampleElevation(const std::string& path);
// Byte classes 1 to 6 by elevation band, 0 in the lake.
bool WriteSampleClasses(const std::string& path);
// The elevation at a cell (no-data inside the lake).
float SampleElevation(int column, int row);

}  // namespace tessella::cli
