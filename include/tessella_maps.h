/* Tessella maps: pictures of rasters, above the engine.
 *
 * A picture request is built option by option from texts, the same options
 * the program's `render` command takes ("width" "640", "ramp" "terrain",
 * "overlay" "roads.gpkg=#C00000", ...), then painted: into pixels kept with
 * the request, and into files when the request names an output. The program
 * and the Python binding both paint through these calls, so the same options
 * give the same picture.
 *
 * Every call is made from one thread at a time (the engine's display state
 * is process-wide). Nothing is raised and nothing is printed.
 *
 * Compiles as C99 and as C++.
 */
#ifndef TESSELLA_MAPS_H
#define TESSELLA_MAPS_H

#include <stdint.h>

#if defined(__GNUC__)
#define TESSELLA_MAPS_API __attribute__((visibility("default")))
#else
#define TESSELLA_MAPS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The largest picture side, in pixels. */
#define TESSELLA_MAPS_MAX_SIDE 65536

/* A picture request and, once painted, its picture and report. */
typedef struct TessellaMap TessellaMap;

/* An empty request; null when out of memory. */
TESSELLA_MAPS_API TessellaMap* TessellaMapCreate(void);
/* Releases the request, its picture and its texts; null does nothing. */
TESSELLA_MAPS_API void TessellaMapDispose(TessellaMap* map);

/* Sets option `name` from its text: path, source-name, band, bands, output, width,
 * classes, continuous, exact, ramp, colours, range, stretch, nodata-colour,
 * checkerboard, overlay (each call adds one), labels, legend, mask,
 * highlight, hillshade, azimuth, altitude, z-factor, scale, multidirectional,
 * label-priority, world-file. Flags take "1" (or "") and "0". Returns 1 when taken, 0 when
 * the name is unknown or the text malformed (TessellaMapGetFailure says
 * why, naming the option). */
TESSELLA_MAPS_API int32_t TessellaMapSetOption(TessellaMap* map, const char* name,
                                               const char* value);

/* A GDAL dataset (a GDALDatasetH) the host opened read-only for the "path"
 * option, which the picture reads instead of opening the file again, as
 * GDAL's utilities take their source dataset. The map keeps a reference to
 * it (GDALReferenceDataset) and drops it when disposed or given another;
 * null: the path is opened. */
TESSELLA_MAPS_API void TessellaMapSetSourceDataset(TessellaMap* map, void* dataset);

/* Called with 0..1 while painting a large picture; null: no progress. */
TESSELLA_MAPS_API void TessellaMapSetProgress(TessellaMap* map,
                                              void (*progress)(double fraction, void* user),
                                              void* user);

/* Called once the picture and its files are complete and staged, just
 * before they are put in place, with the report complete ("written"
 * included): a host composes here what it will say of the result, while a
 * failure can still leave the earlier files as they were. Returning 0 stops
 * the paint (it fails, and nothing is put in place); once the files are in
 * place, the paint has succeeded. Null: none. */
TESSELLA_MAPS_API void TessellaMapSetBeforeCommit(TessellaMap* map, int32_t (*ready)(void* user),
                                                  void* user);

/* Paints the picture, and writes it (with its legend) when an output is set.
 * Returns 0 when done, 1 when it failed (an unreadable input, a picture too
 * large, a file that cannot be written: nothing is left behind), 2 when the
 * request makes no sense (options that exclude each other). */
TESSELLA_MAPS_API int32_t TessellaMapPaint(TessellaMap* map);

/* The painted picture: width x height pixels, bytes blue, green, red,
 * opacity, rows `stride` bytes apart; valid until the request is painted
 * again or disposed. Null before a successful paint. */
TESSELLA_MAPS_API const uint8_t* TessellaMapGetPixels(TessellaMap* map, int32_t* width,
                                                      int32_t* height, int32_t* stride);

/* Why the last call on the request failed; the empty text after a success. */
TESSELLA_MAPS_API const char* TessellaMapGetFailure(TessellaMap* map);

/* One item of the last paint's report, as text: "kind" (classes or
 * continuous), "reason", "warnings" and "written" (one per line), "width",
 * "height", "bands", "preview" (1 or 0), "read-seconds", "paint-seconds",
 * "encode-seconds". The empty text for an unknown item. Valid until the next
 * call on the request. */
TESSELLA_MAPS_API const char* TessellaMapGetReport(TessellaMap* map, const char* item);

/* The picture rule alone, for a picture painted elsewhere (the engine's
 * display): 1 when these values, width x height row by row with missing cells
 * NaN or -9999, would be painted as classes without a word from the user or
 * the file (few whole codes in patches), 0 when as a continuous picture. */
TESSELLA_MAPS_API int32_t TessellaMapValuesAreClasses(const float* values, int32_t width,
                                                      int32_t height);

/* The colour 0x00RRGGBB of the index-th class (0-based, codes in ascending
 * order) of a class picture whose code neither the user nor the raster
 * colours; 0 for a negative index. */
TESSELLA_MAPS_API int32_t TessellaMapClassColour(int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* TESSELLA_MAPS_H */
