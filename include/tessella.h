/* Tessella: a raster-layer engine loaded into a host's process.
 *
 * The whole boundary is this flat set of C-linkage functions. Layers are
 * reached through LayerHandle records; a few engine-wide states (one mask,
 * one display bitmap under construction, one overlay list, one streaming
 * save, one coordinate transformation) are reached through their own calls.
 * Failures come back as return values (null, 0, false, NaN); nothing is
 * raised and nothing is printed. Every call is made from one thread.
 *
 * Compiles as C99 and as C++.
 */
#ifndef TESSELLA_H
#define TESSELLA_H

#include <stdint.h>

#if defined(__GNUC__)
#define TESSELLA_API __attribute__((visibility("default")))
#else
#define TESSELLA_API
#endif

#ifdef __cplusplus
namespace tessella {
class DiskLayer;
struct Overlay;
struct OverlayPoint;
struct OverlayPath;
}  // namespace tessella
typedef tessella::DiskLayer DiskLayer;
typedef tessella::Overlay Overlay;
typedef tessella::OverlayPoint OverlayPoint;
typedef tessella::OverlayPath OverlayPath;
extern "C" {
#else
/* Opaque to the host: only pointers to them cross the boundary. */
typedef struct DiskLayer DiskLayer;
typedef struct Overlay Overlay;
typedef struct OverlayPoint OverlayPoint;
typedef struct OverlayPath OverlayPath;
#endif

/* The record a host holds for each layer. Its layout (88 bytes on x86-64,
 * each field naturally aligned) is shared with the host, which reads and
 * writes the display fields directly. */
typedef struct LayerHandle {
    DiskLayer* layer;     /* owned by the handle; null for an empty handle */
    int32_t reserved1;    /* 0; never read or changed by the engine */
    int32_t colourCount;  /* used entries of colours: 6 when made */
    int32_t colours[12];  /* class colour table, 0x00RRGGBB */
    void* bitmap;         /* display bitmap cached by the host; the engine releases it */
    uint8_t reserved2[8]; /* 0; never read or changed by the engine */
    int32_t layerType;    /* the host's own type code */
} LayerHandle;

/* ---- Layer lifecycle and access ---------------------------------------- */

/* Opens a grid of values: ".rlg" (the engine's own format), ".flt" with its
 * ".hdr", or any raster GDAL reads (band 1). Null on failure. */
TESSELLA_API LayerHandle* OpenDataLayer(const char* path);
/* Opens a raster of class codes straight into the bins (no value grid). */
TESSELLA_API LayerHandle* OpenClassifiedLayer(const char* path);
TESSELLA_API void LayerDispose(LayerHandle* handle);
/* Writes 100 by 100 without a layer. */
TESSELLA_API void GetLayerSize(LayerHandle* handle, int32_t* width, int32_t* height);
TESSELLA_API void LayerReadRow(LayerHandle* handle, int32_t row, float* destination);
TESSELLA_API void LayerGetFloatRow(LayerHandle* handle, int32_t row, float* destination);
/* destination[i] = value at columns[i] of the row; NaN for column -1 or noData. */
TESSELLA_API void LayerGetScaledFloatRow(LayerHandle* handle, int32_t row, float* destination,
                                         const int32_t* columns, int32_t count);
TESSELLA_API void LayerGetByteRow(LayerHandle* handle, int32_t row, uint8_t* destination);
TESSELLA_API float LayerGetNoData(LayerHandle* handle);
TESSELLA_API void LayerSetNoData(LayerHandle* handle, float value);
TESSELLA_API void LayerSetType(LayerHandle* handle, int32_t type);
TESSELLA_API void GetLayerAffineTransform(LayerHandle* handle, double* transform);
TESSELLA_API void SetLayerAffineTransform(LayerHandle* handle, const double* transform);
/* Copies the projection text with its terminator; the buffer must hold
 * GetLayerProjectionLength(handle) bytes. */
TESSELLA_API void GetLayerProjection(LayerHandle* handle, char* text);
TESSELLA_API int32_t GetLayerProjectionLength(LayerHandle* handle);
/* The range of the last statistics pass; 0 (and 0, 0) without a layer. */
TESSELLA_API int32_t GetLayerValueRange(LayerHandle* handle, float* minValue, float* maxValue);

/* ---- Building and editing layers --------------------------------------- */

/* ---- Statistics --------------------------------------------------------- */

/* 128 fractions of the fullest histogram bin. */
TESSELLA_API void GetLayerDistribution(LayerHandle* handle, float* distribution);
/* Rescales the values to 0..1 in place; statistics are not recomputed. */
TESSELLA_API void LayerFloatNormalize(LayerHandle* handle);

/* ---- Classes ------------------------------------------------------------ */

/* 1 when every valid value is a whole number (decided when opened); 0
 * without a layer. The loose form gives the same answer. */
TESSELLA_API int32_t LayerIsCategorical(LayerHandle* handle);
TESSELLA_API int32_t LayerIsCategoricalLoose(LayerHandle* handle);

/* ---- Point queries ------------------------------------------------------ */

/* ---- Masks -------------------------------------------------------------- */

/* ---- Saving ------------------------------------------------------------- */

/* Writes the value grid in the engine's own format; the previous file is
 * replaced only once the new one is complete. */
TESSELLA_API void LayerSaveFast(LayerHandle* handle, const char* path);
/* Writes a single-band GeoTIFF: Float32 of the values when asFloat (of the
 * bins scaled by the class count for a layer without values), else the Byte
 * image of the bins; band no-data -128. 1 when the file was written whole;
 * 0 otherwise, with any earlier file at the path left as it was. */
TESSELLA_API uint8_t SaveLayer(LayerHandle* handle, const char* path, uint8_t asFloat);

/* ---- Streaming row writer ----------------------------------------------- */

/* One save at a time, of a grid handed over row by row: kind 1 writes raw
 * little-endian rows, kind 2 an ASCII grid, any other kind a DEFLATE
 * GeoTIFF (Float32 for the float save, Int16 for the classified save).
 * projection may be null or empty; geoTransform holds 6 terms. A start while
 * a save is open completes that save first. 1 when the sink is open. */
TESSELLA_API uint8_t LayerStartFloatSave(int32_t kind, const char* path, const char* projection,
                                         const double* geoTransform, int32_t cols, int32_t rows,
                                         float noData);
TESSELLA_API uint8_t LayerStartClassifiedSave(int32_t kind, const char* path,
                                              const char* projection, const double* geoTransform,
                                              int32_t cols, int32_t rows, int32_t noData);
/* Kinds 1 and 2 append rows in call order; GeoTIFF rows land at row. In the
 * ASCII grid an integer cell of 255 is written as -9999. A negative count,
 * or no open save, writes nothing. */
TESSELLA_API void LayerSaveAddFloatRow(int32_t row, int32_t count, const float* values);
TESSELLA_API void LayerSaveAddIntRow(int32_t row, int32_t count, const int32_t* values);
/* Finishes the open save (a GeoTIFF is complete only after this). */
TESSELLA_API void LayerSaveComplete(void);

/* ---- Display ------------------------------------------------------------ */

/* ---- Overlays ----------------------------------------------------------- */

/* ---- Coordinates -------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TESSELLA_H */
