// The steps every GeoTIFF save shares, whole layer or streamed: the dataset
// is created under a staged temporary name, and every GDAL result on the way
// (creation, georeferencing, no-data value, each row, the close) is examined,
// so a file reaches its path only when all of them succeeded.
#pragma once

#include <gdal.h>

#include <cstdint>
#include <string>

#include "io/gdal_dataset.h"
#include "platform/staged_file.h"

namespace tessella {

struct GeoTiffShape {
    int32_t cols = 0;
    int32_t rows = 0;
    GDALDataType type = GDT_Float32;
    const double* geoTransform = nullptr;  // six values
    const char* projection = nullptr;      // null or empty: none set
    double noData = 0;
};

// What a finished GeoTIFF must read back as before it is put in place: its
// own copy of the shape, so a stream can keep it until its completion.
struct GeoTiffCheck {
    int32_t cols = 0;
    int32_t rows = 0;
    GDALDataType type = GDT_Float32;
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    std::string projection;
    double noData = 0;
};
GeoTiffCheck CheckOf(const GeoTiffShape& shape);

// Begins the staged file for path and creates the dataset in it with the
// shape's georeferencing and band no-data value; band receives band 1. Null,
// with the reason noted and nothing left behind, when any step fails.
GDALDatasetH CreateStagedGeoTiff(StagedFile& staged, GdalRegistration& gdal, const char* path,
                                 const GeoTiffShape& shape, char** options, GDALRasterBandH& band);

// One line of cells at the given row; false, with the reason noted, when
// GDAL refuses it.
bool WriteGeoTiffLine(const StagedFile& staged, GDALRasterBandH band, int32_t row, int32_t count,
                      const void* cells, GDALDataType type);

// Closes the dataset (GDAL writes most of the file here), examines GDAL's
// error state, opens the file again and compares it with `expected` (size,
// type, geotransform, projection, no-data value: libtiff and libgeotiff may
// drop a tag they could not allocate without a word), and puts the file in
// place. False, with the reason noted and the temporary file removed, when
// anything failed.
bool FinishStagedGeoTiff(StagedFile& staged, GDALDatasetH dataset, const GeoTiffCheck& expected);

// Notes why a GDAL step failed: the disk-full wording when the system said
// so, else what failed with GDAL's own message.
void NoteGdalStepFailure(const StagedFile& staged, const std::string& what, int error);

}  // namespace tessella
