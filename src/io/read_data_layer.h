// The choice of reader for a data layer by the end of its path: the engine's
// own format, the headered float grid, or anything GDAL opens.
#pragma once

#include "io/gdal_dataset.h"
#include "io/open.h"
#include "io/read_status.h"
#include "layer/disk_layer.h"
#include "layer/mask_record.h"

namespace tessella {

enum class DataReader { kLayerFile, kFloatGrid, kGdal };

// ".rlg" and ".flt" endings, compared without regard to ASCII case, on paths
// longer than the ending alone.
DataReader ChooseDataReader(const char* path);

// Reads band bandNumber (1-based) with the chosen reader, then finishes it
// (bins, whole-number test, statistics restricted to the mask when one
// applies). The engine's own formats hold one band: any other is refused.
ReadStatus ReadDataLayer(DiskLayer& layer, const char* path, int32_t bandNumber,
                         GdalRegistration& gdal, const CurrentMask& mask);

// One window of a raster GDAL reads, finished as a whole layer is (the
// engine-wide mask playing no part). The engine's own formats are read
// whole: a window of one is refused.
// Unbinned, the statistics stop before the histogram (left at zero).
ReadStatus ReadDataLayerWindow(DiskLayer& layer, const char* path, int32_t bandNumber,
                               GdalRegistration& gdal, const CellWindow& window,
                               bool binned = true);

// The same refusal for a classified window.
bool RefuseOwnFormatWindow(const char* path);

// Refuses (noting why) a band other than 1 of the engine's own formats.
bool RefuseOwnFormatBand(const char* path, int32_t bandNumber);

}  // namespace tessella
