// Opening layers through GDAL, and the finishing step every data reader
// shares (bin grid, whole-number test, statistics).
#pragma once

#include <cstdint>

#include "io/gdal_dataset.h"
#include "io/read_status.h"
#include "layer/cell_kernels.h"
#include "layer/disk_layer.h"
#include "layer/mask_record.h"

namespace tessella {

// The no-data value a layer gets when its band declares none: GDAL's own
// generic answer for that case, far from any real cell value.
constexpr float kUndeclaredNoData = -1e10f;

// Opens path read-only through GDAL, decoding on the calling thread, and
// takes band bandNumber (1-based). A band the raster does not have fails,
// saying how many it has.
ReadStatus OpenGdalBand(const char* path, int32_t bandNumber, GdalRegistration& gdal,
                        GdalDataset& dataset, GDALRasterBandH& band);

// The dataset's geotransform, or 0, 1, 0, 0, 0, 1 when it has none.
void ReadGeoTransform(GDALDatasetH dataset, double* transform);

// Band bandNumber of any GDAL raster into the value grid, one line read per row
// straight into its row block. Sets noData, geoTransform, projectionWkt and
// rows; width and height come back for the finishing step.
// When scan is given, every row is scanned (kernels::ScanValidRow) right
// after its read. Compressed multi-block rasters are decoded on several
// threads inside GDAL while the call waits (GDAL_NUM_THREADS when the host
// set it, else one per core; none on a single core).
ReadStatus ReadGdalRaster(DiskLayer& layer, const char* path, int32_t bandNumber,
                          GdalRegistration& gdal, int32_t& width, int32_t& height,
                          kernels::RangeScan* scan = nullptr);

// Cells [column, column + width) x [row, row + height) of a raster.
struct CellWindow {
    int32_t column = 0;
    int32_t row = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One window of a band, read as ReadGdalRaster reads the whole band (the
// file mask applied, the rows scanned into scan), the geotransform's origin
// moved to the window's corner. A window outside the band fails, saying so.
ReadStatus ReadGdalRasterWindow(DiskLayer& layer, const char* path, int32_t bandNumber,
                                GdalRegistration& gdal, const CellWindow& window,
                                kernels::RangeScan* scan);

// A band of a GDAL raster as class codes straight into the bins (code k gives
// the byte k mod 256, -9999 gives 255); no value grid, no statistics.
ReadStatus ReadClassifiedLayer(DiskLayer& layer, const char* path, int32_t bandNumber,
                               GdalRegistration& gdal);
// The same for one window.
ReadStatus ReadClassifiedLayerWindow(DiskLayer& layer, const char* path, int32_t bandNumber,
                                     GdalRegistration& gdal, const CellWindow& window);

// Sets the size, allocates zeroed bins, decides isCategorical from the values
// and runs the statistics pass. False when memory runs out. A scan the reader
// made of every row saves the walk for the range and the whole-number test.
bool FinishOpenedLayer(DiskLayer& layer, int32_t width, int32_t height, const CurrentMask& mask,
                       const kernels::RangeScan* scan = nullptr, bool binned = true);

}  // namespace tessella
