/* Tessella convert: a raster written in another format, chosen by the
 * ending of OUT (.tif, .cog.tif, .rlg, .asc, .flt), through GDAL's copy or
 * the engine's writers.
 *
 * The options record is built from the same option texts as the program's
 * `convert` command ("--band", "2", "-ot", "Int16", "--bins", ...); the
 * words that are not options are the operands SRC OUT. The conversion is
 * written into a staged folder and put in place only when complete: a
 * failed conversion leaves nothing at OUT and an earlier OUT as it was.
 *
 * Nothing is raised and nothing is printed: the outcome is a status, and
 * the warnings and the reason of a failure are kept with the record, in
 * the order the program prints them. One record is used from one thread at
 * a time.
 *
 * Compiles as C99 and as C++.
 */
#ifndef TESSELLA_CONVERT_H
#define TESSELLA_CONVERT_H

#include <stdint.h>

#if defined(__GNUC__)
#define TESSELLA_CONVERT_API __attribute__((visibility("default")))
#else
#define TESSELLA_CONVERT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status of TessellaConvert: the program's exit codes. */
#define TESSELLA_CONVERT_DONE 0
#define TESSELLA_CONVERT_FAILED 1 /* the data: an unreadable source, a file not written */
#define TESSELLA_CONVERT_USAGE 2  /* the request: an unknown option, a band the file lacks */

/* The kind of a kept message. The program prints both kinds on stderr, as
 * "tessella convert: TEXT" and "tessella convert: warning: TEXT". */
#define TESSELLA_CONVERT_REASON 0  /* why the conversion failed */
#define TESSELLA_CONVERT_WARNING 1 /* something the output changed or left out */

/* A conversion request: its options and its operands. */
typedef struct TessellaConvertOptions TessellaConvertOptions;

/* Parses a null-terminated list of texts in the command's spelling:
 * --band N, --classified, --bins, --stream, --overwrite, and GDAL's copy
 * options -b N (repeatable), -ot TYPE, -co NAME=VALUE (repeatable),
 * -of DRIVER, -srcwin XOFF YOFF XSIZE YSIZE, -projwin ULX ULY LRX LRY,
 * -unscale (each also with two dashes); other words are operands (SRC OUT).
 * Null only when out of memory; texts that do not parse leave the record
 * with a usage failure, which TessellaConvert returns with its reason.
 * Null argv: no options. */
TESSELLA_CONVERT_API TessellaConvertOptions* TessellaConvertOptionsNew(const char* const* argv);
/* Releases the record; null does nothing. */
TESSELLA_CONVERT_API void TessellaConvertOptionsFree(TessellaConvertOptions* options);

/* The operands among the parsed texts, in order; null for an index outside
 * them. */
TESSELLA_CONVERT_API int32_t TessellaConvertGetOperandCount(const TessellaConvertOptions* options);
TESSELLA_CONVERT_API const char* TessellaConvertGetOperand(const TessellaConvertOptions* options,
                                                           int32_t index);

/* Called with the fraction done (0..1) of a conversion long enough to be
 * worth showing; a conversion is not stopped by it. Null: no progress. */
typedef void (*TessellaConvertProgress)(double fraction, void* user);
TESSELLA_CONVERT_API void TessellaConvertOptionsSetProgress(TessellaConvertOptions* options,
                                                            TessellaConvertProgress progress,
                                                            void* user);

/* Converts the operand SRC into the operand OUT (exactly two operands).
 * Returns TESSELLA_CONVERT_DONE, _FAILED or _USAGE; null options: _USAGE. */
TESSELLA_CONVERT_API int32_t TessellaConvert(TessellaConvertOptions* options);

/* The messages of the last conversion with the record (or of its parse, if
 * it failed), in order. `kind` (may be null) receives
 * TESSELLA_CONVERT_REASON or _WARNING. Null for an index outside them; the
 * text stays valid until the next call with the record. */
TESSELLA_CONVERT_API int32_t TessellaConvertGetMessageCount(const TessellaConvertOptions* options);
TESSELLA_CONVERT_API const char* TessellaConvertGetMessage(const TessellaConvertOptions* options,
                                                           int32_t index, int32_t* kind);

#ifdef __cplusplus
}
#endif

#endif /* TESSELLA_CONVERT_H */
