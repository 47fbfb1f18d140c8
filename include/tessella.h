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

/* The library's version; the soname carries the major number. */
#define TESSELLA_VERSION_MAJOR 0
#define TESSELLA_VERSION_MINOR 2
#define TESSELLA_VERSION_PATCH 0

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
class CellReader;
}  // namespace tessella
typedef tessella::DiskLayer DiskLayer;
typedef tessella::Overlay Overlay;
typedef tessella::OverlayPoint OverlayPoint;
typedef tessella::OverlayPath OverlayPath;
typedef tessella::CellReader CellReader;
extern "C" {
#else
/* Opaque to the host: only pointers to them cross the boundary. */
typedef struct DiskLayer DiskLayer;
typedef struct Overlay Overlay;
typedef struct OverlayPoint OverlayPoint;
typedef struct OverlayPath OverlayPath;
typedef struct CellReader CellReader;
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

/* ---- Version and failures ---------------------------------------------- */

/* "MAJOR.MINOR.PATCH" of the loaded library. */
TESSELLA_API const char* GetTessellaVersion(void);
/* Why the most recent engine call that failed did so, in one line of plain
 * text; the empty text after a call that can fail succeeded. Every call that
 * can fail clears it on entry. The text belongs to the engine and stays valid
 * until the next engine call. It is the only way the streaming row and
 * completion calls, which return nothing, report a failed write. */
TESSELLA_API const char* GetLastFailure(void);

/* ---- Layer lifecycle and access ---------------------------------------- */

/* Opens a grid of values: ".rlg" (the engine's own format), ".flt" with its
 * ".hdr", or any raster GDAL reads (band 1). Null on failure. */
TESSELLA_API LayerHandle* OpenDataLayer(const char* path);
/* Opens a raster of class codes straight into the bins (no value grid). */
TESSELLA_API LayerHandle* OpenClassifiedLayer(const char* path);
/* One window of a raster GDAL reads: the width x height cells from column,
 * row of band 1, opened as OpenDataLayer (or OpenClassifiedLayer) opens the
 * whole raster, so every cell holds what the whole opening holds there (the
 * file's mask and no-data value included) and the statistics are the
 * window's own; the engine-wide mask plays no part. The geotransform's origin
 * is the window's upper-left corner. A window that holds no cell or reaches
 * beyond the raster fails, saying so. */
TESSELLA_API LayerHandle* OpenDataLayerWindow(const char* path, int32_t column, int32_t row,
                                              int32_t width, int32_t height);
TESSELLA_API LayerHandle* OpenClassifiedLayerWindow(const char* path, int32_t column, int32_t row,
                                                    int32_t width, int32_t height);
/* As OpenDataLayerWindow, but the statistics pass stops before the histogram:
 * range, count, moments and the whole-number test are the window's own, the
 * distribution is all zero; the pass runs on the calling thread alone. For
 * jobs that run windows side by side and bin each over the whole raster's
 * range (LayerCountHistogram). */
TESSELLA_API LayerHandle* OpenDataLayerWindowUnbinned(const char* path, int32_t column, int32_t row,
                                                      int32_t width, int32_t height);
/* Band band (1-based) of a raster, opened exactly as OpenDataLayer and
 * OpenClassifiedLayer open band 1 (which they are): the band's own no-data
 * value and the mask GDAL gives it; values raw, whatever scale and offset it
 * declares. The engine's own formats (.rlg, .flt) hold band 1 only. A band
 * the raster does not have fails, saying how many it has. */
TESSELLA_API LayerHandle* OpenDataLayerBand(const char* path, int32_t band);
TESSELLA_API LayerHandle* OpenClassifiedLayerBand(const char* path, int32_t band);
/* The window openings above, of band band instead of band 1. */
TESSELLA_API LayerHandle* OpenDataLayerBandWindow(const char* path, int32_t band, int32_t column,
                                                  int32_t row, int32_t width, int32_t height);
TESSELLA_API LayerHandle* OpenClassifiedLayerBandWindow(const char* path, int32_t band,
                                                        int32_t column, int32_t row, int32_t width,
                                                        int32_t height);
TESSELLA_API LayerHandle* OpenDataLayerBandWindowUnbinned(const char* path, int32_t band,
                                                          int32_t column, int32_t row,
                                                          int32_t width, int32_t height);

/* ---- Single cells ------------------------------------------------------- */

/* The value that marks a missing cell in every layer, whatever its noData. */
#define TESSELLA_MISSING_VALUE (-9999.0f)
/* The engine's one validity rule, for every host: a cell is valid when it is
 * not NaN, not the layer's noData and not TESSELLA_MISSING_VALUE. */
static inline int TessellaCellIsValid(float value, float noData) {
    return value == value && value != noData && value != TESSELLA_MISSING_VALUE;
}

/* Cells of band band of a raster GDAL reads, one at a time, without reading
 * the whole grid: the dataset stays open and the block around the last cell
 * read is kept. Null on failure (a band the raster does not have, the
 * engine's own formats, which it reads whole). */
TESSELLA_API CellReader* OpenCellReader(const char* path, int32_t band);
/* The cell as OpenDataLayerBand's grid holds it: a cell the file's mask
 * marks invalid holds CellReaderNoData; test it with TessellaCellIsValid.
 * NaN with a reason (GetLastFailure) outside the raster or when the cell
 * cannot be read; a NaN cell of the file gives NaN with no reason. */
TESSELLA_API float CellReaderValue(CellReader* reader, int32_t column, int32_t row);
/* The same at the precision of the band's type (a Float64 cell unrounded);
 * its validity is that of its value as float32. */
TESSELLA_API double CellReaderValue64(CellReader* reader, int32_t column, int32_t row);
/* The noData of the band's opening (-1e10 when the band declares none or a
 * mask of the file's own decides); NaN without a reader. */
TESSELLA_API float CellReaderNoData(CellReader* reader);
/* Writes the band's size and the geotransform (six numbers, 0, 1, 0, 0, 0, 1
 * when the raster has none) as the band's opening gives them; returns 1, or
 * 0 without a reader (nothing written). Any pointer may be null. */
TESSELLA_API int32_t GetCellReaderGrid(CellReader* reader, int32_t* width, int32_t* height,
                                       double* transform);
/* The raster's projection text ("" when none, or without a reader); it
 * belongs to the reader and lives as long as it. */
TESSELLA_API const char* GetCellReaderProjection(CellReader* reader);
TESSELLA_API void CloseCellReader(CellReader* reader);
TESSELLA_API void LayerDispose(LayerHandle* handle);
/* Writes 100 by 100 without a layer. */
TESSELLA_API void GetLayerSize(LayerHandle* handle, int32_t* width, int32_t* height);
TESSELLA_API void LayerReadRow(LayerHandle* handle, int32_t row, float* destination);
TESSELLA_API void LayerGetFloatRow(LayerHandle* handle, int32_t row, float* destination);
/* destination[i] = value at columns[i] of the row; NaN for column -1 or noData. */
TESSELLA_API void LayerGetScaledFloatRow(LayerHandle* handle, int32_t row, float* destination,
                                         const int32_t* columns, int32_t count);
TESSELLA_API void LayerGetByteRow(LayerHandle* handle, int32_t row, uint8_t* destination);
/* The whole value grid, or the whole bin grid without the row padding,
 * packed row after row: width x height entries. Nothing is written for a
 * layer without the grid. */
TESSELLA_API void LayerGetFloatGrid(LayerHandle* handle, float* destination);
TESSELLA_API void LayerGetByteGrid(LayerHandle* handle, uint8_t* destination);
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

/* A new handle without a layer: colourCount 6, twelve white colours. */
TESSELLA_API LayerHandle* LayerCreateCombination(void);
/* Replace the handle's layer by a fresh one of width x height (zeroed grids,
 * noData -128): with a value grid and a bin grid, or with bins only. The
 * projection may be null or empty (no projection), the geotransform (six
 * terms in GDAL order) null (0, 1, 0, 0, 0, 1). Negative sizes change
 * nothing. The handle keeps its colours and bitmap. */
TESSELLA_API void LayerStartBuild(LayerHandle* handle, const char* projection,
                                  const double* geoTransform, int32_t width, int32_t height);
TESSELLA_API void LayerRecreateBin(LayerHandle* handle, const char* projection,
                                   const double* geoTransform, int32_t width, int32_t height);
/* Copy width values, or width bin bytes, into a row; rows outside are ignored. */
TESSELLA_API void LayerSetRow(LayerHandle* handle, int32_t row, const float* values);
TESSELLA_API void LayerSetBinRow(LayerHandle* handle, int32_t row, const uint8_t* bins);
/* Optionally rescale to 0..1, recompute the statistics (inside the mask when
 * one applies) and release the handle's bitmap. Needs a value grid. */
TESSELLA_API void LayerCompleteAndNormalize(LayerHandle* handle, int32_t normalise);

/* ---- Statistics --------------------------------------------------------- */

/* 128 fractions of the fullest histogram bin. */
TESSELLA_API void GetLayerDistribution(LayerHandle* handle, float* distribution);
/* Rescales the values to 0..1 in place; statistics are not recomputed. */
TESSELLA_API void LayerFloatNormalize(LayerHandle* handle);
/* The cells the last statistics pass counted (inside the mask when one
 * applied), their mean and the sum of their squared deviations from that
 * mean (the deviation is sqrt(squaredDeviations / cells)): 1, or 0 and
 * zeros without a layer. Null outputs are skipped. */
TESSELLA_API int32_t GetLayerValueMoments(LayerHandle* handle, int64_t* cells, double* mean,
                                          double* squaredDeviations);
/* For a layer opened as one window of a larger raster: 128 counts of its
 * valid values binned over minValue..maxValue (the whole raster's range) as
 * the statistics pass bins them (float32 ((v - min) * 128) / (max - min),
 * floored, held to 0..127, a non-finite quotient in bin 0), whatever the
 * range: reversed, empty, NaN or infinite ends included; the engine-wide mask
 * plays no part. 1, or 0 with zeros written for an absent handle or a layer
 * without a value grid. */
TESSELLA_API int32_t LayerCountHistogram(LayerHandle* handle, float minValue, float maxValue,
                                         int64_t* counts);
/* Adds to counts[v - lowest] each valid value v of the layer (the engine-wide
 * mask plays no part) when every one is a whole number from lowest to
 * lowest + span - 1, and returns 1; else returns 0 with counts unchanged
 * (also for an absent handle, a layer without a value grid, or a span below
 * 1 or above 2^24). A job counts its windows' values this way in one pass and
 * bins them once the whole range is known. */
TESSELLA_API int32_t LayerCountWholeValues(LayerHandle* handle, int32_t lowest, int32_t span,
                                           int64_t* counts);
/* The 128 counts LayerCountHistogram gives over minValue..maxValue, for the
 * values lowest + i counted counts[i] times, i = 0 .. span - 1: 1, or 0 with
 * zeros written when counts is null, span is outside 1 .. 2^24, a count is
 * negative or one bin's counts add past 2^63 - 1. */
TESSELLA_API int32_t HistogramOfWholeValues(int32_t lowest, int32_t span, const int64_t* counts,
                                            float minValue, float maxValue, int64_t* histogram);

/* ---- Classes ------------------------------------------------------------ */

/* 1 when every valid value is a whole number (decided when opened); 0
 * without a layer. The loose form gives the same answer. */
TESSELLA_API int32_t LayerIsCategorical(LayerHandle* handle);
TESSELLA_API int32_t LayerIsCategoricalLoose(LayerHandle* handle);
/* Bins from values: 0 for a missing value, else the low 8 bits of the value
 * truncated toward zero. Raises the layer's bin revision by one. */
TESSELLA_API void LayerMarkClassifiedData(LayerHandle* handle);
/* flags[k] = 1 when a valid value truncates to k, for k = 0..999; else 0. */
TESSELLA_API void LayerGetCategories(LayerHandle* handle, uint16_t* flags);
/* colourCount = count + 1 and the layer's class count = count; entry 0 white,
 * entries 1 to min(count, 10) from colours. */
TESSELLA_API void LayerSetColors(LayerHandle* handle, int32_t count, const int32_t* colours);

/* ---- Point queries ------------------------------------------------------ */

/* Values at a fraction of the extent (0 at the left/top edge, 1 at the
 * right/bottom) or at a cell: NaN outside the grid or for a missing value,
 * 0 without a layer. */
TESSELLA_API float LayerGetPointData(LayerHandle* handle, float xFraction, float yFraction);
TESSELLA_API float LayerGetPointDataXY(LayerHandle* handle, int32_t column, int32_t row);
/* The class in the bins; 0 outside the grid, without bins, and for 255. */
TESSELLA_API int32_t LayerGetPointClass(LayerHandle* handle, float xFraction, float yFraction);
TESSELLA_API int32_t LayerGetPointClassXY(LayerHandle* handle, int32_t column, int32_t row);
/* The bin byte (255 included), 0 where the mask excludes or does not reach. */
TESSELLA_API int32_t LayerGetPointClassD(LayerHandle* handle, int32_t column, int32_t row);
/* Writes the low byte of classCode into the rectangle clipped to the grid:
 * mode 0 every bin, 1 nonzero bins, 2 bins of 255; other modes nothing. */
TESSELLA_API void LayerFillRectClass(LayerHandle* handle, int32_t column, int32_t row,
                                     int32_t columns, int32_t rows, int32_t classCode,
                                     int32_t mode);

/* ---- Masks -------------------------------------------------------------- */

/* One engine-wide mask of bytes, nonzero = inside. The mode (on for exactly
 * 1) restricts the statistics to the mask and survives its replacement. */
TESSELLA_API void ClearMask(void);
/* A copy of rows x stride host bytes; invalid sizes leave no mask. */
TESSELLA_API void SetMask(const uint8_t* bytes, int32_t cols, int32_t rows, int32_t stride);
/* The cells of the layer that hold value; a null handle clears the mask. */
TESSELLA_API void SetCurrentMask(LayerHandle* handle, int32_t value);
/* Adds the cells that hold value, over the overlap of mask and layer. */
TESSELLA_API void UnionMask(LayerHandle* handle, int32_t value);
TESSELLA_API void SetCurrentMaskMode(int32_t mode);
/* The bounding rectangle of the inside cells (the whole grid when there are
 * none); 1 with a mask, else 0 and zeros. */
TESSELLA_API int32_t GetCurrentMaskBounds(int32_t* left, int32_t* top, int32_t* width,
                                          int32_t* height);
TESSELLA_API int32_t HasMask(void);
/* 1 when a mask is present and the mode is on. */
TESSELLA_API int32_t HasDataMask(void);
/* 1 when a mask is present and the cell lies outside it. */
TESSELLA_API int32_t IsMasked(int32_t column, int32_t row);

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
 * a save is open completes that save first. 1 when the sink is open; after
 * a start that failed, the rows and the completion repeat its reason. */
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
/* Finishes the open save (a GeoTIFF is complete only after this). A raw or
 * ASCII save that got fewer rows than it declared fails here, the earlier
 * file kept; GeoTIFF rows never written hold the no-data value. */
TESSELLA_API void LayerSaveComplete(void);
/* Drops the open save: its temporary file goes and the earlier file at its
 * path stays as it was. With no save open it does nothing. */
TESSELLA_API void LayerSaveAbandon(void);

/* ---- Display ------------------------------------------------------------ */

/* One bitmap is built at a time: start it, optionally replace the grey
 * palette, add one row per bitmap row from the top, then complete it with
 * CompleteBuildBitmap, which hands the bitmap to the caller. Pixels are 4
 * bytes, blue, green, red, fourth, top row first. A bitmap that cannot be
 * made leaves no bitmap: rows are passed over and completion returns null. */
TESSELLA_API void StartBuildClassifiedBitmap(int32_t width, int32_t height);
/* 256 entries 0x00RRGGBB; the start resets the palette, so call it after. */
TESSELLA_API void SetGrayScaleColors(const uint32_t* colours);
/* A row of class codes, coloured through colourTable (0x00RRGGBB, indexed by
 * code). maskRow, liveRow and classRow may be null. Rows without a started
 * bitmap or beyond its height are passed over. */
TESSELLA_API void AddClassifiedBitmapRow(const uint8_t* bins, const int32_t* colourTable,
                                         const uint8_t* maskRow, const float* liveRow,
                                         const uint8_t* classRow);
/* A row of values scaled to 0..1, coloured through the palette. */
TESSELLA_API void AddGrayBitmapRow(const float* values, const uint8_t* maskRow,
                                   const float* liveRow, const uint8_t* classRow);
/* Nonzero when a bitmap handed out by CompleteBuildBitmap was released; 0 for
 * an unknown or already released handle. */
TESSELLA_API int32_t DisposeLayerBitmap(void* bitmap);
/* The live values: with a live-value row, coloured cells whose value is not
 * among them are washed out. The handle argument is not read. */
TESSELLA_API void LayerLiveReport(LayerHandle* handle, float value);
TESSELLA_API void LayerLiveReportAddItem(float value);
/* Limits the live values to class bytes low..high (inclusive); low 0: no
 * limit. The handle argument is not read. */
TESSELLA_API void LayerLiveClassRange(LayerHandle* handle, int32_t low, int32_t high);
/* Appends an overlay to the display list, in a line colour 0x00BBGGRR (red
 * in the low byte); a null overlay is not added. */
TESSELLA_API void AddOverlay(Overlay* overlay, int32_t colour);
/* Empties the display list; the overlays themselves stay open. */
TESSELLA_API void ClearOverlays(void);
/* Draws the paths of the display list onto the bitmap under construction and
 * returns it, now owned by the caller; null when there is none. The origin is
 * the map position of the top-left pixel corner, cellX and cellY the map
 * extent of one pixel. */
TESSELLA_API void* CompleteBuildBitmap(double originX, double originY, double cellX, double cellY);
/* The pixel memory of a live bitmap with its size and bytes per row; null
 * (and 0, 0, 0) for an unknown handle. */
TESSELLA_API const uint8_t* GetBitmapPixels(void* bitmap, int32_t* width, int32_t* height,
                                            int32_t* stride);

/* ---- Overlays ----------------------------------------------------------- */

/* Opens a vector dataset; null when GDAL cannot open it. Overlays are never
 * released. Nothing is read until the first FirstOverlayPoint or drawing, and
 * the field names of that first read stay in force. */
TESSELLA_API Overlay* OpenOverlay(const char* path);
/* Reads the overlay once (null or empty field names: no field) and returns
 * its first point. */
TESSELLA_API OverlayPoint* FirstOverlayPoint(Overlay* overlay, const char* valueField,
                                             const char* nameField);
TESSELLA_API OverlayPoint* NextOverlayPoint(OverlayPoint* point);
/* NaN for a null point. */
TESSELLA_API double GetOverlayPointX(OverlayPoint* point);
TESSELLA_API double GetOverlayPointY(OverlayPoint* point);
TESSELLA_API double GetOverlayPointData(OverlayPoint* point);
/* Copies the name with its terminator (an empty text for a point without a
 * name); the buffer must hold GetOverlayPointNameLength(point) bytes. */
TESSELLA_API void GetOverlayPointName(OverlayPoint* point, char* name);
TESSELLA_API int32_t GetOverlayPointNameLength(OverlayPoint* point);
/* The first path read so far: null before the overlay is read. */
TESSELLA_API OverlayPath* FirstOverlayPath(Overlay* overlay);
TESSELLA_API OverlayPath* NextOverlayPath(OverlayPath* path);
TESSELLA_API int32_t GetOverlayPathCount(OverlayPath* path);
/* NaN for an index outside 0 .. count - 1. */
TESSELLA_API double GetOverlayPathPointX(OverlayPath* path, int32_t index);
TESSELLA_API double GetOverlayPathPointY(OverlayPath* path, int32_t index);

/* ---- Coordinates -------------------------------------------------------- */

/* Names the layer's system (WKT); the same text again keeps the
 * transformations already built. */
TESSELLA_API void EstablishTransformProjection(const char* wkt);
/* In place, layer system to WGS84 (x = longitude, y = latitude) and back.
 * Nonzero on success; 0 with both values unchanged otherwise. */
TESSELLA_API int32_t TransformCoords(double* x, double* y);
TESSELLA_API int32_t ReverseTransformCoords(double* x, double* y);

/* ---- Output sets ---------------------------------------------------------- */

/* A host's output written as one set, as the program writes its own: the
 * files are staged in a private folder beside the path (mode 0700, removed
 * by the next output to the same path if the host is killed) and put in
 * place together, so after a kill at any instant the path opens as the
 * complete earlier set or the complete new one. Each new file keeps the
 * mode, owner, ACL and extended attributes of the one it replaces; a path
 * that is a link is written through. One host thread at a time per set. */
typedef struct OutputSetHandle OutputSetHandle;

/* Makes the private folder for path; null when it cannot be made. */
TESSELLA_API OutputSetHandle* BeginOutputSet(const char* path);
/* Where the file that goes beside the output under `name` is written (null
 * or empty: the output's own name); a plain name only. The text belongs to
 * the set and stays valid until its next call. */
TESSELLA_API const char* GetOutputSetStagedPath(OutputSetHandle* set, const char* name);
/* Puts the staged files in place, `key` last (null: a raw grid's header when
 * staged, else the output itself). Of `stale` (staleCount names; null: the
 * companions a writer may add beside the output, less the stem's header,
 * projection and world file while another dataset shares the stem), the
 * names the new set lacks are removed with the earlier set. 1 once the key
 * is in place; 0 with the earlier files untouched. */
TESSELLA_API int32_t CommitOutputSet(OutputSetHandle* set, const char* key,
                                     const char* const* stale, int32_t staleCount);
/* For an output that must be new (a folder a job makes): its one staged
 * entry is put at the path only while nothing is there; whatever appeared
 * there meanwhile, an empty folder included, is never replaced (0). */
TESSELLA_API int32_t CommitOutputSetAsNew(OutputSetHandle* set);
/* Releases the set; one not committed is removed with its staged files, the
 * earlier files untouched. */
TESSELLA_API void AbandonOutputSet(OutputSetHandle* set);

#ifdef __cplusplus
}
#endif

#endif /* TESSELLA_H */
