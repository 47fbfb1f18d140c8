/* Tessella jobs: windowed statistics of rasters larger than memory, above
 * the engine.
 *
 * A raster is cut into windows of whole blocks that cover every cell once;
 * each window is opened as an engine layer of its own and measured into a
 * window-figures record; the records are merged exactly, in window order,
 * into the figures of the whole raster. The program (`tessella stats`) runs
 * the whole job on its worker processes with one call; the Python binding
 * runs the same windows as Dask tasks and merges their records through the
 * same calls, so both give the same figures bit for bit.
 *
 * Lists cross the boundary in buffers the caller sizes: a call that fills
 * one says how many entries (or bytes) the whole answer takes, writes what
 * fits, and allocates nothing, so a host asks once for the size and once
 * for the answer. A job, whose failure text has no known length, is a handle
 * with getters.
 *
 * Nothing is raised and nothing is printed.
 *
 * Compiles as C99 and as C++.
 */
#ifndef TESSELLA_JOBS_H
#define TESSELLA_JOBS_H

#include <stdint.h>

#include "tessella.h"

#if defined(__GNUC__)
#define TESSELLA_JOBS_API __attribute__((visibility("default")))
#else
#define TESSELLA_JOBS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* About this many cells a planned window holds (5 bytes each as a layer:
 * values and bins). */
#define TESSELLA_JOBS_WINDOW_CELLS ((int64_t)8 << 20)
/* The most windows a job takes: each is a task and an opening of its own,
 * so a plan of tiny windows would cost more in planning and opening than in
 * reading (a 6000 x 6000 raster in 1 x 1 windows is 36 million of them). */
#define TESSELLA_JOBS_MOST_WINDOWS ((int64_t)1 << 20)
/* The bins of a window's histogram and the bin codes a classified window
 * counts. */
#define TESSELLA_JOBS_HISTOGRAM_BINS 128
#define TESSELLA_JOBS_CLASS_CODES 256

/* A rectangle of cells, in the raster's columns and rows. */
typedef struct StatisticsWindow {
    int32_t column;
    int32_t row;
    int32_t width;
    int32_t height;
} StatisticsWindow;

/* Windows of whole blocks of blockWidth x blockHeight, row bands of the full
 * width when a band of block rows is at most 4 x targetCells (a full-width
 * band reads every block of a row once), else split at block columns; in
 * row-major order. Returns how many windows the plan has and writes the
 * first min(that, capacity) of them to windows (which may be null when
 * capacity is 0). */
TESSELLA_JOBS_API int64_t PlanStatisticsWindows(int32_t width, int32_t height, int32_t blockWidth,
                                                int32_t blockHeight, int64_t targetCells,
                                                StatisticsWindow* windows, int64_t capacity);
/* Windows of columns x rows cells (smaller at the right and bottom edges),
 * row-major, written as PlanStatisticsWindows writes them; none for an
 * empty raster or window size. */
TESSELLA_JOBS_API int64_t FixedStatisticsWindows(int32_t width, int32_t height, int32_t columns,
                                                 int32_t rows, StatisticsWindow* windows,
                                                 int64_t capacity);
/* How many windows of columns x rows cover a width x height raster; 0 for an
 * empty raster or window size. */
TESSELLA_JOBS_API int64_t CountStatisticsWindows(int32_t width, int32_t height, int32_t columns,
                                                 int32_t rows);

/* The block size the windows of path's band follow (1-based): the band's own,
 * or for a VRT mosaic the blocks of the file under its upper-left cell when
 * they are taller (a window as tall as a file's tiles decodes each tile
 * once). 1, or 0 (nothing written) when GDAL cannot read that band. */
TESSELLA_JOBS_API int32_t GetPlanningBlockSize(const char* path, int32_t band, int32_t* blockWidth,
                                               int32_t* blockHeight);

/* Why count windows do not cover a width x height raster exactly once
 * ("window 3 (column 0, row 64, 100 x 64) reaches beyond the raster's
 * 100 x 100 cells", "... overlaps ...", "N of the raster's cells are in no
 * window", ...). Returns the length of the sentence, 0 when they do cover
 * it, and writes as much of it as fits in capacity bytes, terminated (text
 * may be null when capacity is 0). */
TESSELLA_JOBS_API int32_t WindowCoverageProblem(const StatisticsWindow* windows, int64_t count,
                                                int32_t width, int32_t height, char* text,
                                                int32_t capacity);

/* What one window contributes to the figures of the whole raster: the count
 * of valid values, their mean and sum of squared deviations, their extremes
 * (meaningful when count > 0), whether all are whole numbers, the 128 counts
 * over the whole raster's range, the cells per bin code of a classified
 * window, and how the program's job completed the window (route). The same
 * record holds the merged total. */
typedef struct WindowFigures {
    int64_t count;
    double mean;
    double squares;
    float minimum;
    float maximum;
    int32_t wholeNumbers;
    int32_t route;
    int64_t histogram[TESSELLA_JOBS_HISTOGRAM_BINS];
    int64_t classes[TESSELLA_JOBS_CLASS_CODES];
} WindowFigures;

/* The figures of no window at all, where every merge begins: no valid cell,
 * whole numbers (an "and" over no window), every count 0. */
TESSELLA_JOBS_API void ClearWindowFigures(WindowFigures* figures);

/* The first pass over a window opened unbinned: count, moments, extremes
 * and the whole-number test, written over figures (which is cleared first).
 * 0 for an absent handle or layer. */
TESSELLA_JOBS_API int32_t MeasureWindowValues(LayerHandle* window, WindowFigures* figures);
/* The second pass: the window's 128 counts over the whole raster's range
 * minimum .. maximum, with the engine's own float32 binning. 0 (counts 0)
 * without a value grid. */
TESSELLA_JOBS_API int32_t CountWindowHistogram(LayerHandle* window, float minimum, float maximum,
                                               WindowFigures* figures);
/* A window opened classified: adds its cells to figures' count per bin
 * code. 0 for an absent handle or layer. */
TESSELLA_JOBS_API int32_t CountWindowClasses(LayerHandle* window, WindowFigures* figures);

/* Folds a window into the total: extremes by comparison, counts by addition,
 * the mean and squares pairwise, the whole-number test by "and". Windows are
 * folded in row-major order, so of two equal extremes the first one read is
 * kept, and the same order gives the same total bit for bit. */
TESSELLA_JOBS_API void MergeWindowValues(WindowFigures* total, const WindowFigures* window);
/* Adds the window's histogram, or its class counts, to the total's. */
TESSELLA_JOBS_API void MergeWindowHistogram(WindowFigures* total, const WindowFigures* window);
TESSELLA_JOBS_API void MergeWindowClasses(WindowFigures* total, const WindowFigures* window);

/* The mean, and the standard deviation (population), of the figures: 1 and
 * the number, or 0 without a valid cell. */
TESSELLA_JOBS_API int32_t GetWindowMean(const WindowFigures* figures, double* mean);
TESSELLA_JOBS_API int32_t GetWindowDeviation(const WindowFigures* figures, double* deviation);
/* The engine's distribution of the figures' histogram: each of the 128 bins
 * over the fullest one, in float32 (all 0 for an empty histogram). */
TESSELLA_JOBS_API void GetWindowDistribution(const WindowFigures* figures, float* distribution);

/* The statistics of one band on a pool of worker processes forked from the
 * caller, one engine in each (the engine keeps its failure note and mask
 * per process). The caller must be a process that may fork: one without
 * threads that a fork would leave holding locks. */
typedef void (*StatisticsProgress)(int32_t pass, int64_t done, int64_t total, void* context);

typedef struct StatisticsRequest {
    /* What the engine opens for the whole band, and the band's size in
     * cells. */
    const char* path;
    int32_t width;
    int32_t height;
    /* Count the cells of each bin code instead of measuring the values. */
    int32_t classified;
    /* Worker processes; 0 or less: one per core. */
    int32_t workers;
    /* A fixed window size when both are 1 or more, else windows of the
     * band's blocks. */
    int32_t windowColumns;
    int32_t windowRows;
    /* The layers all workers together may keep between the two passes. */
    uint64_t keptBytes;
    /* Told a few times a second while the workers run (pass 1 or 2, windows
     * done, windows of that pass), on the calling thread; may be null. */
    StatisticsProgress progress;
    void* progressContext;
    /* The band the job measures (1-based); 0 or less: band 1. */
    int32_t band;
} StatisticsRequest;

typedef struct StatisticsJob StatisticsJob;

/* A job planned for the request: the band's block size read through GDAL
 * (a VRT mosaic's windows follow the blocks of its file under the upper-left
 * cell, when they are taller), its windows planned and checked (a fixed
 * size that would cut the band into more than TESSELLA_JOBS_MOST_WINDOWS
 * windows is refused). Null only
 * when out of memory; a request that cannot be planned gives a job whose
 * failure says why. */
TESSELLA_JOBS_API StatisticsJob* PlanStatisticsJob(const StatisticsRequest* request);
/* Releases the job; null does nothing. */
TESSELLA_JOBS_API void DisposeStatisticsJob(StatisticsJob* job);
/* Why the job's last step failed, or the empty text; the text belongs to
 * the job. */
TESSELLA_JOBS_API const char* GetStatisticsJobFailure(StatisticsJob* job);
/* The windows of the job's plan, written as PlanStatisticsWindows writes
 * them. */
TESSELLA_JOBS_API int64_t GetStatisticsJobWindows(StatisticsJob* job, StatisticsWindow* windows,
                                                  int64_t capacity);
/* The upper-left cell opened as every window of the job is opened (it says
 * what the whole opening would of the no-data value and georeferencing):
 * a new layer for the caller to dispose, or null with the failure set. */
TESSELLA_JOBS_API LayerHandle* OpenStatisticsJobCorner(StatisticsJob* job);
/* Runs every window on the workers and merges their figures: 1; 0 with the
 * failing window and its reason as the failure; -1 when this process ran
 * out of memory (the failure says so). */
TESSELLA_JOBS_API int32_t RunStatisticsJob(StatisticsJob* job);
/* The merged figures of a job that ran (else of no window). */
TESSELLA_JOBS_API const WindowFigures* GetStatisticsJobFigures(StatisticsJob* job);
/* How the windows of a value job were completed: windows, binned from their
 * whole values' counts, counted from a layer kept between the passes, read a
 * second time. 0 for an absent job. */
TESSELLA_JOBS_API int32_t GetStatisticsJobRoutes(StatisticsJob* job, int64_t* windows,
                                                 int64_t* wholeCounted, int64_t* kept,
                                                 int64_t* reread);

#ifdef __cplusplus
}
#endif

#endif /* TESSELLA_JOBS_H */
