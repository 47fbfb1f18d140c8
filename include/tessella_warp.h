/* Tessella warp: rasters reprojected and resampled onto another grid, on
 * GDAL's warper.
 *
 * The options record is built from the same option texts as the program's
 * `warp` command, in gdalwarp's spelling ("-t_srs", "EPSG:3857", "-r",
 * "bilinear", ...); the warp takes the sources and OUT and commits OUT
 * through the staged, verified save every output of the program goes
 * through: a failed warp leaves nothing at OUT and an earlier OUT as it was.
 *
 * Nothing is raised and nothing is printed: a failure is a status and a
 * reason text. One record is used from one thread at a time.
 *
 * Compiles as C99 and as C++.
 */
#ifndef TESSELLA_WARP_H
#define TESSELLA_WARP_H

#include <stdint.h>

#if defined(__GNUC__)
#define TESSELLA_WARP_API __attribute__((visibility("default")))
#else
#define TESSELLA_WARP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status of the calls below. */
#define TESSELLA_WARP_DONE 0
#define TESSELLA_WARP_FAILED 1 /* the data: an unreadable source, a file not written */
#define TESSELLA_WARP_USAGE 2  /* the request: an unknown option, system or kernel */

/* A warp request: its options and the operands given among them. */
typedef struct TessellaWarpOptions TessellaWarpOptions;

/* Parses a null-terminated list of texts in gdalwarp's spelling: -t_srs,
 * -s_srs, --like RASTER, -tr, -ts, -te, -te_srs, -tap, -r, -srcnodata,
 * -dstnodata, -dstalpha, -cutline, -cl, -cwhere, -crop_to_cutline, -ot,
 * -of, -co, -wm, -et, --overwrite; other words are operands (SRC... OUT).
 * Null only when out of memory; a text that does not parse leaves the
 * record with a usage failure (TessellaWarpOptionsGetFailure says why),
 * and a warp with it returns TESSELLA_WARP_USAGE. Null argv: no options. */
TESSELLA_WARP_API TessellaWarpOptions* TessellaWarpOptionsNew(const char* const* argv);
/* Releases the record; null does nothing. */
TESSELLA_WARP_API void TessellaWarpOptionsFree(TessellaWarpOptions* options);

/* The operands among the parsed texts, in order (the command's SRC... OUT);
 * null for an index outside them. */
TESSELLA_WARP_API int32_t TessellaWarpOptionsGetOperandCount(const TessellaWarpOptions* options);
TESSELLA_WARP_API const char* TessellaWarpOptionsGetOperand(const TessellaWarpOptions* options,
                                                            int32_t index);

/* Called with 0..1 while the cells are warped; returning 0 stops the warp
 * (it fails, and nothing is put in place). Null: no progress. */
typedef int32_t (*TessellaWarpProgress)(double fraction, void* user);
TESSELLA_WARP_API void TessellaWarpOptionsSetProgress(TessellaWarpOptions* options,
                                                      TessellaWarpProgress progress, void* user);

/* Warps `sourceCount` sources onto one grid and writes it to `output`.
 * Returns TESSELLA_WARP_DONE, _FAILED or _USAGE; the reason of a failure
 * and the warnings of a success are kept with the record. */
TESSELLA_WARP_API int32_t TessellaWarp(TessellaWarpOptions* options, const char* const* sources,
                                       int32_t sourceCount, const char* output);

/* Why the last parse or warp with the record failed; the empty text after a
 * success. Valid until the next call with the record. */
TESSELLA_WARP_API const char* TessellaWarpOptionsGetFailure(const TessellaWarpOptions* options);
/* What the last warp changed that the file said (one line each), e.g. a
 * colour table left out after a kernel that makes values of its own; the
 * empty text when nothing. */
TESSELLA_WARP_API const char* TessellaWarpOptionsGetWarnings(const TessellaWarpOptions* options);

/* A mosaic request: the sources side by side in one VRT, as GDAL's VRT
 * builder lays them out (later sources over earlier ones where they
 * overlap). Parses a null-terminated list of texts in gdalbuildvrt's
 * spelling: -resolution highest|lowest|average|user, -tr, -te, -tap,
 * -separate, -srcnodata, -vrtnodata, -b, -allow_projection_difference;
 * other words are operands (SRC... OUT.vrt). Sources of another system,
 * cell type or band count than the first are refused (the builder would
 * skip them): a band count only without -separate or -b, a system only
 * without -allow_projection_difference. Null only when out of memory, as
 * TessellaWarpOptionsNew. */
typedef struct TessellaMosaicOptions TessellaMosaicOptions;
TESSELLA_WARP_API TessellaMosaicOptions* TessellaMosaicOptionsNew(const char* const* argv);
TESSELLA_WARP_API void TessellaMosaicOptionsFree(TessellaMosaicOptions* options);
TESSELLA_WARP_API int32_t TessellaMosaicOptionsGetOperandCount(const TessellaMosaicOptions* record);
TESSELLA_WARP_API const char* TessellaMosaicOptionsGetOperand(const TessellaMosaicOptions* options,
                                                              int32_t index);
/* Builds the VRT of the sources and commits it at `output` (a .vrt) through
 * the staged save, naming each source relative to the VRT's folder where it
 * lies within it, so that the folder can be moved whole. Returns
 * TESSELLA_WARP_DONE, _FAILED or _USAGE. */
TESSELLA_WARP_API int32_t TessellaMosaic(TessellaMosaicOptions* options, const char* const* sources,
                                         int32_t sourceCount, const char* output);
/* Why the last parse or mosaic with the record failed; the empty text after
 * a success. Valid until the next call with the record. */
TESSELLA_WARP_API const char* TessellaMosaicOptionsGetFailure(const TessellaMosaicOptions* options);
/* What the last mosaic left out (one line each), e.g. the bands after the
 * first of a source with -separate; the empty text when nothing. */
TESSELLA_WARP_API const char* TessellaMosaicOptionsGetWarnings(
    const TessellaMosaicOptions* options);

#ifdef __cplusplus
}
#endif

#endif /* TESSELLA_WARP_H */
