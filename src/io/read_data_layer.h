// The choice of reader for a data layer by the end of its path: the engine's
// own format, the headered float grid, or anything GDAL opens.
#pragma once

#include "layer/disk_layer.h"
#include "layer/gdal_dataset.h"
#include "layer/mask_record.h"
#include "layer/read_status.h"

namespace tessella {

enum class DataReader { kLayerFile, kFloatGrid, kGdal };

// ".rlg" and ".flt" endings, compared without regard to ASCII case, on paths
// longer than the ending alone.
DataReader ChooseDataReader(const char* path);

// Reads the layer with the chosen reader, then finishes it (bins, whole-number
// test, statistics restricted to the mask when one applies).
ReadStatus ReadDataLayer(DiskLayer& layer, const char* path, GdalRegistration& gdal,
                         const CurrentMask& mask);

}  // namespace tessella
