"""What a worker of tessella.distributed does with one window: open it as an
engine layer, return what it contributes to the job's figures, and keep the
layer for the job's second pass while its memory budget allows.

Tasks reach workers by reference to this module, so every worker imports
the package and loads the library itself.
"""

import ctypes
import os
import threading
from collections import deque, namedtuple

import numpy as np

Window = namedtuple("Window", "column row width height")
# A raster as one job reads it; the job's token keys the layers its workers
# keep between the passes.
Source = namedtuple("Source", "path job")


class Part(namedtuple("Part", "figures values kept")):
    """What a first-pass task returns: the window's figures record as bytes
    (include/tessella_jobs.h's WindowFigures), the (values, counts) of its
    whole values when it holds only those, and the address of the worker
    that kept its layer for the second pass, or None."""

    __slots__ = ()

    def figures_record(self):
        from . import _jobs
        return _jobs.figures_of(self.figures)

# Whole values from WHOLE_LOWEST to WHOLE_LOWEST + WHOLE_SPAN - 1 are counted
# in the first pass: every Byte, Int16 and UInt16 value, and whole Float32
# values of that size.
WHOLE_LOWEST = -65536
WHOLE_SPAN = 131072
# A data layer holds a float32 value and a byte bin a cell.
LAYER_BYTES_PER_CELL = 5
# The share of a worker's memory limit that layers kept between the passes
# may take when a job asks for the worker's own budget.
KEEP_SHARE = 0.4
# GDAL's block cache a worker keeps, unless GDAL_CACHEMAX says otherwise.
WORKER_CACHE_BYTES = 256 << 20


class WindowedJobError(RuntimeError):
    """A windowed job that cannot give its figures; the text says why."""


def describe(w):
    return "column %d, row %d, %d x %d" % (w.column, w.row, w.width, w.height)


# ---- The library in this process ------------------------------------------------

_engine_lock = threading.Lock()  # one engine call at a time in a process
_prepared = False

_PROTOTYPES = {
    "OpenDataLayerWindow": (ctypes.c_void_p, [ctypes.c_char_p] + [ctypes.c_int32] * 4),
    "OpenDataLayerWindowUnbinned": (ctypes.c_void_p, [ctypes.c_char_p] + [ctypes.c_int32] * 4),
    "OpenClassifiedLayerWindow": (ctypes.c_void_p, [ctypes.c_char_p] + [ctypes.c_int32] * 4),
    "LayerCountWholeValues": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                                               ctypes.c_void_p]),
    "HistogramOfWholeValues": (ctypes.c_int32, [ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p,
                                                ctypes.c_float, ctypes.c_float,
                                                ctypes.c_void_p]),
}


def engine():
    """The library, loaded in this process, with the window exports declared.
    In a worker, GDAL decodes on as many threads as the worker runs tasks
    (one, as a rule: the other cores belong to the other workers) and keeps
    a bounded block cache, unless GDAL_NUM_THREADS or GDAL_CACHEMAX say
    otherwise."""
    global _prepared
    from . import _library
    lib = _library.lib
    if not _prepared:
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(lib, name)
            function.restype, function.argtypes = result, arguments
        from osgeo import gdal
        gdal.UseExceptions()
        worker = _current_worker()
        if worker is not None:
            if gdal.GetConfigOption("GDAL_CACHEMAX") is None:
                gdal.SetCacheMax(WORKER_CACHE_BYTES)
            if gdal.GetConfigOption("GDAL_NUM_THREADS") is None:
                gdal.SetConfigOption("GDAL_NUM_THREADS", str(worker.state.nthreads))
        _prepared = True
    return lib


def _current_worker():
    try:
        from distributed import get_worker
        return get_worker()
    except (ImportError, ValueError):
        return None


def _absolute(path):
    return os.path.abspath(path) if os.path.isfile(path) else path


def open_window(path, window, classified=False, binned=True):
    """The window of band 1 of path as an engine layer (the caller closes it);
    WindowedJobError with the window and the engine's reason. Unbinned, its
    statistics stop before the histogram and run on this thread alone: the
    job bins the window over the whole range, and the workers are the
    parallelism."""
    from . import _library
    from . import layer as engine_layer
    _refuse_if_dropped()
    lib = engine()
    opener = (lib.OpenClassifiedLayerWindow if classified
              else lib.OpenDataLayerWindow if binned else lib.OpenDataLayerWindowUnbinned)
    handle = opener(_library.encode(_absolute(path)), *window)
    if not handle:
        raise WindowedJobError("%s: window (%s): %s" % (
            path, describe(window), _library.last_failure() or "cannot be opened"))
    return engine_layer.Layer(handle, not classified, "'%s' (%s)" % (path, describe(window)))


# ---- Tasks of a failed job -------------------------------------------------------

# The keys of the tasks of jobs that failed, a set a job. Dask may have
# handed such a task to this worker before the job failed; once the client
# has dropped it, it must open nothing here, for the client may be removing
# what it would write.
_dropped = deque(maxlen=64)


def drop_tasks(keys):
    """Run on every worker when a job fails: returns once no task of keys is
    in an engine call here, and none of them begins one after."""
    with _engine_lock:
        _dropped.append(frozenset(keys))


def _refuse_if_dropped():
    key = _current_task()
    if key is not None and any(key in keys for keys in _dropped):
        raise WindowedJobError("task %s: its job has failed" % (key,))


def _current_task():
    """The key of the task this thread runs, or None outside a task."""
    worker = _current_worker()
    try:
        return worker.get_current_task() if worker is not None else None
    except KeyError:  # a function run on the worker's event loop, not a task
        return None


# ---- Layers kept between the passes ---------------------------------------------


class KeptLayers:
    """The first pass's layers this worker keeps for the second, keyed by
    window and held for one job at a time within a budget of bytes: a new
    job's first window releases whatever an earlier job left (one whose
    client went away before releasing them), and a job once released keeps
    nothing more (a first-pass task still running when its job failed)."""

    def __init__(self):
        self.job = None
        self.layers = {}
        self.bytes = 0
        self.ended = deque(maxlen=256)

    def enter(self, job):
        """A first-pass task of job begins here: the layers of any other job
        are released (unless job itself has ended)."""
        if job != self.job and job not in self.ended:
            self.release()
            self.job = job

    def offer(self, job, window, layer, budget):
        """Keeps layer when it fits the budget and says whether it did; a
        layer not kept is the caller's to close."""
        if job in self.ended:
            return False
        self.enter(job)
        size = LAYER_BYTES_PER_CELL * window.width * window.height
        if self.bytes + size > budget or window in self.layers:
            return False
        self.layers[window] = layer
        self.bytes += size
        return True

    def take(self, job, window):
        """The kept layer of the job's window (now the caller's), or None."""
        if job != self.job:
            return None
        layer = self.layers.pop(window, None)
        if layer is not None:
            self.bytes -= LAYER_BYTES_PER_CELL * window.width * window.height
        return layer

    def release(self, job=None):
        """Closes the layers of job (of any job when None), which keeps
        nothing more; how many were closed."""
        if job is not None:
            self.ended.append(job)
            if job != self.job:
                return 0
        released = len(self.layers)
        for layer in self.layers.values():
            layer.close()
        self.layers, self.bytes, self.job = {}, 0, None
        return released


kept = KeptLayers()


def default_budget():
    """KEEP_SHARE of this worker's memory limit, which Dask sets to the
    machine's memory divided by the workers it runs there (without a limit,
    of the machine's memory divided by its cores, as if a worker ran on
    each)."""
    worker = _current_worker()
    manager = getattr(worker, "memory_manager", None)
    limit = getattr(manager, "memory_limit", None)
    if not limit:
        physical = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
        limit = physical // (os.cpu_count() or 1)
    return int(KEEP_SHARE * limit)


def begin_job(job):
    """Run on every worker when a job begins: what earlier jobs left goes."""
    with _engine_lock:
        kept.enter(job)


def release_kept(job):
    """Run on every worker when a job ends, however it ends."""
    with _engine_lock:
        return kept.release(job)


def kept_summary():
    """(layers, bytes) this worker keeps: for tests and benchmarks."""
    with _engine_lock:
        return len(kept.layers), kept.bytes


def _worker_address():
    worker = _current_worker()
    return worker.address if worker is not None else None


# ---- The tasks -------------------------------------------------------------------


def _planning_block(path, band):
    """The block size the windows follow: the jobs library's rule, which the
    program's plan follows (a VRT mosaic's windows as tall as its files'
    blocks), else the band's own."""
    from . import _jobs
    return _jobs.planning_block(path) or list(band.GetBlockSize())


def raster_header(source):
    """What the client needs to plan: size, block size, the file's no-data
    value, and the engine's no-data value read through a 1 x 1 window."""
    from osgeo import gdal
    with _engine_lock:
        engine()
        try:
            dataset = gdal.Open(_absolute(source.path))
        except RuntimeError as error:
            raise WindowedJobError("%s: cannot open it: %s" % (source.path, error))
        if dataset.RasterCount < 1:
            raise WindowedJobError("%s: holds no raster band" % source.path)
        band = dataset.GetRasterBand(1)
        header = {"size": [dataset.RasterXSize, dataset.RasterYSize],
                  "block": _planning_block(_absolute(source.path), band), "noData": band.GetNoDataValue()}
        dataset = None
        if header["size"][0] <= 0 or header["size"][1] <= 0:
            return header
        with open_window(source.path, Window(0, 0, 1, 1), binned=False) as corner:
            header["engineNoData"] = float(corner.engine_nodata)
        return header


def _sparse_whole_counts(handle):
    """The layer's values and their counts when all are whole numbers in the
    counted span, else None."""
    lib = engine()
    counts = np.zeros(WHOLE_SPAN, dtype=np.int64)
    if not lib.LayerCountWholeValues(handle, WHOLE_LOWEST, WHOLE_SPAN, counts.ctypes.data):
        return None
    present = np.flatnonzero(counts)
    return (present + WHOLE_LOWEST).astype(np.int32), counts[present]


def measure_values(source, window, budget):
    """The first pass over a window: count, moments, extremes, the
    whole-number test; the counts of its whole values when it has only
    those (the job then needs no second pass for it), else the layer is
    kept for the second pass when budget (bytes; None: default_budget())
    allows."""
    from . import _jobs
    with _engine_lock:
        kept.enter(source.job)
        layer = open_window(source.path, window, binned=False)
        try:
            figures = _jobs.WindowFigures()
            _jobs.lib().MeasureWindowValues(layer.handle, ctypes.byref(figures))
            values = _sparse_whole_counts(layer.handle) if figures.wholeNumbers else None
            holder = None
            if values is None and figures.count > 0:
                limit = default_budget() if budget is None else budget
                if kept.offer(source.job, window, layer, limit):
                    holder, layer = _worker_address(), None
        finally:
            if layer is not None:
                layer.close()
        return Part(bytes(figures), values, holder)


def count_histogram(source, window, lo, hi):
    """The second pass over a window: its 128 counts over the job's range,
    from the layer this worker kept, or read again. Returns (the figures
    record's bytes with the counts, whether the kept layer served)."""
    from . import _jobs
    with _engine_lock:
        engine()
        layer = kept.take(source.job, window)
        reused = layer is not None
        if layer is None:
            layer = open_window(source.path, window, binned=False)
        with layer:
            figures = _jobs.no_figures()
            _jobs.lib().CountWindowHistogram(layer.handle, lo, hi, ctypes.byref(figures))
        return bytes(figures), reused


def count_classes(source, window):
    """A classified window's cells per bin code, as the bytes of a figures
    record."""
    from . import _jobs
    with _engine_lock:
        with open_window(source.path, window, classified=True) as layer:
            figures = _jobs.no_figures()
            _jobs.lib().CountWindowClasses(layer.handle, ctypes.byref(figures))
            return bytes(figures)


def write_tile(source, window, folder, options):
    """Every band of the window as the file holds it (data type, no-data
    value, mask or alpha band, scales, colour table, names, metadata,
    georeferencing) into folder as a GeoTIFF of its own, with the creation
    options given; its name."""
    from osgeo import gdal
    with _engine_lock:
        engine()
        name = "r%d_c%d.tif" % (window.row, window.column)
        before = gdal.GetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", None)
        # A per-dataset mask goes inside the tile, not beside it as a .msk.
        gdal.SetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES")
        try:
            written = gdal.Translate(os.path.join(folder, name), _absolute(source.path),
                                     format="GTiff", srcWin=list(window),
                                     creationOptions=list(options), stats=False)
            if written is None:
                raise RuntimeError(gdal.GetLastErrorMsg() or "GDAL wrote nothing")
            written = None
        except RuntimeError as error:
            raise WindowedJobError("%s: window (%s): cannot write it: %s" % (
                source.path, describe(window), error)) from None
        finally:
            gdal.SetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", before)
        return name


# GeoTIFF compressions that give back every cell as it was; others (JPEG,
# WEBP, lossy LERC) are not carried into the copy.
LOSSLESS_COMPRESSIONS = ("DEFLATE", "LZW", "ZSTD", "PACKBITS", "LZMA")


def vrt_template(source):
    """What the file says, as the XML of a VRT copy of it (bands, data
    types, no-data values, mask band, scales, colour tables, category
    names, descriptions, metadata, georeferencing), whose sources the
    client points at the tiles; and the file's compression when it is
    lossless, else None."""
    from osgeo import gdal
    with _engine_lock:
        engine()
        memory = "/vsimem/tessella_template_%s.vrt" % source.job
        try:
            raster = gdal.Open(_absolute(source.path))
            compression = raster.GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE")
            gdal.Translate(memory, raster, format="VRT", stats=False).FlushCache()
            raster = None
            handle = gdal.VSIFOpenL(memory, "rb")
            try:
                text = gdal.VSIFReadL(1, gdal.VSIStatL(memory).size, handle).decode()
            finally:
                gdal.VSIFCloseL(handle)
        except RuntimeError as error:
            raise WindowedJobError("%s: cannot read what it says: %s" % (source.path, error))
        finally:
            gdal.Unlink(memory)
        return text, (compression if compression in LOSSLESS_COMPRESSIONS else None)
