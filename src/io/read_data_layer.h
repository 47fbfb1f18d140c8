// The choice of reader for a data layer by the end of its path: the engine's
// own format, the headered float grid, or anything GDAL opens.
#pragma once

#include "layer/disk_layer.h"
#include "io/gdal_dataset.h"
#include "layer/mask_record.h"
#include "io/open.h"
#include "io/read_status.h"

namespace tessella {

enum class DataReader { kLayerFile, kFloatGrid, kGdal };

// ".rlg" and ".flt" endings, compared without regard to ASCII case, on paths
// longer than the ending alone.
DataReader ChooseDataReader(const char* path);

// Reads the layer with the chosen reader, then finishes it (bins, whole-number
// test, statistics restricted to the mask when one applies).
ReadStatus ReadDataLayer(DiskLayer& layer, const char* path, GdalRegistration& gdal,
                         const CurrentMask& mask);

// One window of a raster GDAL reads, finished as a whole layer is (the
// engine-wide mask playing no part). The engine's own formats are read
// whole: a window of one is refused.
// Unbinned, the statistics stop before the histogram (left at zero).
ReadStatus ReadDataLayerWindow(DiskLayer& layer, const char* path, GdalRegistration& gdal,
                               const CellWindow& window, bool binned = true);

// The same refusal for a classified window.
bool RefuseOwnFormatWindow(const char* path);

}  // namespace tessella
