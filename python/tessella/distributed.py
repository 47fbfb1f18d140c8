"""Windowed jobs on a Dask cluster: the figures `tessella info` gives of a
raster, and a conversion, for rasters of any size.

    from distributed import Client
    from tessella import distributed as td
    client = Client("tcp://scheduler:8786")
    figures = td.statistics("mosaic.vrt", client)     # as `tessella info --json`
    classes = td.class_counts("landcover.vrt", client) # as `info --classified --json`
    td.convert("mosaic.vrt", "out", client)            # out/mosaic.vrt + out/tiles/*.tif

The raster is cut into windows of whole blocks (about 8 Mi cells each); every
window is a task: a worker opens it as an engine layer through a VRT of just
that window (every band kept, so masks and alpha come along) and returns what
it contributes. The figures are merged exactly, in window order: extremes and
counts by comparison and addition, the 128-bin distribution in a second pass
over the whole raster's range with the engine's own float32 binning, the mean
and deviation pairwise (they agree with the whole opening's to float32).

Each worker process loads the library itself (the package must be importable
there, with TESSELLA_LIBRARY when needed) and makes one engine call at a time:
the engine keeps one failure note per process. A worker holds one window as a
layer (5 bytes a cell: 40 MiB, at most 160 MiB for a full-width band) plus
GDAL's block cache, bounded here to 256 MiB unless GDAL_CACHEMAX is set. A task that fails raises with its window
and reason, which fails the job; a task whose worker is lost is run again by
Dask elsewhere and gives the same figures.

    python3 -m tessella.distributed stats PATH [--classified] [--json]
            [--scheduler tcp://HOST:PORT | --workers N] [--timeout SECONDS]
"""

import argparse
import ctypes
import json
import os
import shutil
import sys
import tempfile
import threading
import uuid
from collections import namedtuple

import numpy as np

WINDOW_CELLS = 8 << 20
WORKER_CACHE_BYTES = 256 << 20

Window = namedtuple("Window", "column row width height")
# A raster as one job reads it: the job's token keeps a worker from reusing
# a dataset it opened for an earlier job, whose file may have changed since.
Source = namedtuple("Source", "path job")


class WindowedJobError(RuntimeError):
    """A windowed job that cannot give its figures; the text says why."""


# ---- Windows ------------------------------------------------------------------


def fixed_windows(width, height, columns, rows):
    """Windows of columns x rows cells (smaller at the right and bottom edges),
    row-major."""
    if min(width, height, columns, rows) <= 0:
        return []
    return [Window(c, r, min(columns, width - c), min(rows, height - r))
            for r in range(0, height, rows) for c in range(0, width, columns)]


def plan_windows(width, height, block_width, block_height, target=WINDOW_CELLS):
    """Windows of whole blocks: full-width bands of block rows when a band is at
    most 4 x target cells (each block row is then read once), else split at
    block columns."""
    bw = max(1, min(block_width, width))
    bh = max(1, min(block_height, height))
    if width * bh <= 4 * target:
        columns, rows = width, bh * max(1, target // (max(1, width) * bh))
    else:
        columns, rows = bw * max(1, target // (bw * bh)), bh
    return fixed_windows(width, height, min(columns, width), min(rows, height))


def coverage_problem(windows, width, height):
    """Why the windows do not cover a width x height raster exactly once, or ''."""
    if not windows:
        return "no window covers the raster"
    covered = 0
    for i, w in enumerate(windows):
        name = "window %d (%s)" % (i, describe(w))
        if w.width <= 0 or w.height <= 0:
            return name + " holds no cell"
        if w.column < 0 or w.row < 0 or w.column + w.width > width or w.row + w.height > height:
            return "%s reaches beyond the raster's %d x %d cells" % (name, width, height)
        covered += w.width * w.height
    order = sorted(range(len(windows)), key=lambda k: windows[k].row)
    for i, a_index in enumerate(order):
        a = windows[a_index]
        for b_index in order[i + 1:]:
            b = windows[b_index]
            if b.row >= a.row + a.height:
                break
            if b.column < a.column + a.width and a.column < b.column + b.width:
                return "window %d (%s) overlaps window %d (%s)" % (
                    a_index, describe(a), b_index, describe(b))
    if covered != width * height:
        return "%d of the raster's cells are in no window" % (width * height - covered)
    return ""


def describe(w):
    return "column %d, row %d, %d x %d" % (w.column, w.row, w.width, w.height)


# ---- What a worker does -------------------------------------------------------

_engine_lock = threading.Lock()  # one engine call at a time in a process
_prepared = False


def _engine():
    """The library, loaded in this process, with the window exports declared."""
    global _prepared
    from . import _library
    lib = _library.lib
    if not _prepared:
        lib.LayerCountHistogram.restype = ctypes.c_int32
        lib.LayerCountHistogram.argtypes = [ctypes.c_void_p, ctypes.c_float, ctypes.c_float,
                                            ctypes.POINTER(ctypes.c_int64)]
        lib.GetLayerValueMoments.restype = ctypes.c_int32
        lib.GetLayerValueMoments.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int64),
                                             ctypes.POINTER(ctypes.c_double),
                                             ctypes.POINTER(ctypes.c_double)]
        from osgeo import gdal
        gdal.UseExceptions()
        if os.environ.get("GDAL_CACHEMAX") is None:
            gdal.SetCacheMax(WORKER_CACHE_BYTES)
        _prepared = True
    return lib


def _absolute(path):
    return os.path.abspath(path) if os.path.isfile(path) else path


_sources = {}  # the dataset this worker opened for the job under way


def _dataset(source):
    """The worker's open dataset of the job's raster (a mosaic's VRT is
    parsed once a job, not once a window)."""
    from osgeo import gdal
    dataset = _sources.get(source)
    if dataset is None:
        _sources.clear()
        dataset = gdal.Open(_absolute(source.path))
        _sources[source] = dataset
    return dataset


class _WindowLayer:
    """A window opened as an engine layer through a VRT file of that window,
    which is removed again when the layer is closed."""

    def __init__(self, source, window, classified):
        from osgeo import gdal
        from . import layer as engine_layer
        self._vrt = None
        handle, self._vrt = tempfile.mkstemp(prefix="tessella-window-", suffix=".vrt")
        os.close(handle)
        try:
            gdal.Translate(self._vrt, _dataset(source), format="VRT",
                           srcWin=list(window)).FlushCache()
            opener = engine_layer.open_classified if classified else engine_layer.open
            self.layer = opener(self._vrt)
        except Exception as error:
            self.close()
            raise WindowedJobError("%s: window (%s): %s" % (
                source.path, describe(window), str(error).replace("'%s': " % self._vrt, "")))

    def close(self):
        if getattr(self, "layer", None) is not None:
            self.layer.close()
            self.layer = None
        if self._vrt and os.path.exists(self._vrt):
            os.unlink(self._vrt)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _raster_header(source):
    """What the client needs to plan: size, block size, and what the engine
    reads of no-data from the upper-left cell."""
    with _engine_lock:
        lib = _engine()
        try:
            dataset = _dataset(source)
        except RuntimeError as error:
            raise WindowedJobError("%s: cannot open it: %s" % (source.path, error))
        if dataset.RasterCount < 1:
            raise WindowedJobError("%s: holds no raster band" % source.path)
        band = dataset.GetRasterBand(1)
        header = {"size": [dataset.RasterXSize, dataset.RasterYSize],
                  "block": list(band.GetBlockSize()), "noData": band.GetNoDataValue()}
        if dataset.RasterXSize <= 0 or dataset.RasterYSize <= 0:
            return header
        with _WindowLayer(source, Window(0, 0, 1, 1), False) as corner:
            header["engineNoData"] = float(lib.LayerGetNoData(corner.layer.handle))
        return header


def _measure_values(source, window):
    with _engine_lock:
        lib = _engine()
        with _WindowLayer(source, window, False) as w:
            count, mean, squares = ctypes.c_int64(), ctypes.c_double(), ctypes.c_double()
            lib.GetLayerValueMoments(w.layer.handle, ctypes.byref(count), ctypes.byref(mean),
                                     ctypes.byref(squares))
            return {"count": count.value, "mean": mean.value, "squares": squares.value,
                    "minimum": float(w.layer.min), "maximum": float(w.layer.max),
                    "whole": bool(w.layer.is_categorical)}


def _count_histogram(source, window, lo, hi):
    with _engine_lock:
        lib = _engine()
        with _WindowLayer(source, window, False) as w:
            counts = (ctypes.c_int64 * 128)()
            lib.LayerCountHistogram(w.layer.handle, lo, hi, counts)
            return list(counts)


def _count_classes(source, window):
    with _engine_lock:
        _engine()
        with _WindowLayer(source, window, True) as w:
            return np.bincount(w.layer.bins.ravel(), minlength=256).tolist()


def _write_tile(source, window, folder):
    with _engine_lock:
        _engine()
        name = "r%d_c%d.tif" % (window.row, window.column)
        with _WindowLayer(source, window, False) as w:
            w.layer.save(os.path.join(folder, name))
        return name


# ---- Merging --------------------------------------------------------------------


def _merge_values(parts):
    total = {"count": 0, "mean": 0.0, "squares": 0.0, "minimum": 0.0, "maximum": 0.0,
             "whole": True}
    for w in parts:
        total["whole"] = total["whole"] and w["whole"]
        if w["count"] == 0:
            continue
        if total["count"] == 0:
            total.update({k: w[k] for k in ("count", "mean", "squares", "minimum", "maximum")})
            continue
        # Strict comparisons: of equal extremes the first window's is kept.
        if w["minimum"] < total["minimum"]:
            total["minimum"] = w["minimum"]
        if w["maximum"] > total["maximum"]:
            total["maximum"] = w["maximum"]
        n = total["count"] + w["count"]
        delta = w["mean"] - total["mean"]
        share = w["count"] / n
        total["mean"] += delta * share
        total["squares"] += w["squares"] + delta * delta * total["count"] * share
        total["count"] = n
    return total


def _distribution(histogram):
    counts = np.asarray(histogram, dtype=np.int64)
    fullest = counts.max() if counts.size else 0
    if fullest <= 0:
        return [0.0] * 128
    return (counts.astype(np.float32) / np.float32(fullest)).astype(np.float32).tolist()


# ---- The jobs -------------------------------------------------------------------


def _gather(client, futures):
    try:
        return client.gather(futures)
    except WindowedJobError:
        raise
    except Exception as error:  # a task's own failure, or the cluster's
        raise WindowedJobError("%s: %s" % (type(error).__name__, error)) from error


def _whole_window(index, terms, path):
    """(column, row, width, height), also tessella.Window's (col_off, row_off,
    width, height), in whole cells."""
    terms = tuple(terms)
    if len(terms) != 4 or any(float(v) != int(v) for v in terms):
        raise WindowedJobError("%s: window %d %r is not four whole numbers of cells"
                               % (path, index, terms))
    return Window(*(int(v) for v in terms))


def _plan(path, client, windows, window_size):
    source = Source(path, uuid.uuid4().hex)
    header = _gather(client, client.submit(_raster_header, source))
    width, height = header["size"]
    if width <= 0 or height <= 0:
        raise WindowedJobError("%s: the raster has no cells (%d x %d)" % (path, width, height))
    if windows is None:
        windows = (fixed_windows(width, height, *window_size) if window_size
                   else plan_windows(width, height, *header["block"]))
    windows = [_whole_window(i, w, path) for i, w in enumerate(windows)]
    problem = coverage_problem(windows, width, height)
    if problem:
        raise WindowedJobError("%s: %s" % (path, problem))
    return source, header, windows


def _describe(path, header, classified):
    width, height = header["size"]
    return {"path": path, "size": [width, height], "noData": header["noData"],
            "engineNoData": header["engineNoData"], "classified": classified}


def statistics(path, client, windows=None, window_size=None):
    """The figures of `tessella info PATH --json` (wholeNumbers, validCells,
    minimum, maximum, mean, standardDeviation, distribution, with path, size,
    noData, engineNoData, classified), computed by the client's workers.
    windows: a list of (column, row, width, height) to use instead of the
    plan, which must cover the raster exactly once; window_size: (columns,
    rows) of a regular plan."""
    source, header, plan = _plan(path, client, windows, window_size)
    parts = _gather(client, client.map(_measure_values, [source] * len(plan), plan))
    total = _merge_values(parts)
    histogram = [0] * 128
    if total["count"] > 0:
        lo, hi = total["minimum"], total["maximum"]
        counts = _gather(client, client.map(_count_histogram, [source] * len(plan), plan,
                                            [lo] * len(plan), [hi] * len(plan)))
        histogram = np.sum(np.asarray(counts, dtype=np.int64), axis=0).tolist()
    out = _describe(path, header, False)
    valid = total["count"]
    out.update({"wholeNumbers": total["whole"], "validCells": valid,
                "minimum": total["minimum"], "maximum": total["maximum"],
                "mean": total["mean"] if valid else None,
                "standardDeviation": float(np.sqrt(total["squares"] / valid)) if valid else None,
                "distribution": _distribution(histogram)})
    return out


def class_counts(path, client, windows=None, window_size=None):
    """The figures of `tessella info PATH --classified --json`: "classes" (each
    bin code 0..254 present with its cells) and "noClassCells" (bin 255)."""
    source, header, plan = _plan(path, client, windows, window_size)
    counts = _gather(client, client.map(_count_classes, [source] * len(plan), plan))
    total = np.sum(np.asarray(counts, dtype=np.int64), axis=0)
    out = _describe(path, header, True)
    out["classes"] = [{"code": code, "cells": int(total[code])}
                      for code in range(255) if total[code] > 0]
    out["noClassCells"] = int(total[255])
    return out


def convert(path, out, client, windows=None, window_size=None):
    """Writes the raster's values as a new folder out: one Float32 GeoTIFF per
    window in out/tiles/ (each written by the worker that read it, through the
    engine's save) and out/mosaic.vrt over them. The folder is made beside
    out under a temporary name and renamed into place only once the VRT
    reads back at the raster's size: a failed job leaves nothing at out. An
    existing out is refused. Returns the VRT's path. The workers must see the
    folder (one machine, or a shared file store)."""
    from osgeo import gdal
    gdal.UseExceptions()
    out = os.path.abspath(out)
    if os.path.lexists(out):
        raise WindowedJobError("%s exists already; give a new folder" % out)
    source, header, plan = _plan(path, client, windows, window_size)
    staging = os.path.join(os.path.dirname(out),
                           ".%s.partial-%s" % (os.path.basename(out), uuid.uuid4().hex))
    tiles = os.path.join(staging, "tiles")
    os.makedirs(tiles)
    try:
        names = _gather(client, client.map(_write_tile, [source] * len(plan), plan,
                                           [tiles] * len(plan)))
        vrt = os.path.join(staging, "mosaic.vrt")
        gdal.BuildVRT(vrt, [os.path.join(tiles, n) for n in names]).FlushCache()
        check = gdal.Open(vrt)
        if [check.RasterXSize, check.RasterYSize] != header["size"]:
            raise WindowedJobError("%s: the tiles make %d x %d cells, not %d x %d" % (
                out, check.RasterXSize, check.RasterYSize, *header["size"]))
        check = None
        os.rename(staging, out)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise
    return os.path.join(out, "mosaic.vrt")


# ---- The command line -----------------------------------------------------------


def _connect(options):
    from distributed import Client, LocalCluster
    if options.scheduler:
        try:
            return Client(options.scheduler, timeout=options.timeout), None
        except Exception as error:
            raise WindowedJobError("cannot reach the scheduler at %s: %s" % (
                options.scheduler, error or type(error).__name__))
    cluster = LocalCluster(n_workers=options.workers or os.cpu_count() or 1,
                           threads_per_worker=1, processes=True, dashboard_address=":0")
    return Client(cluster), cluster


def _print_text(figures):
    print(figures["path"])
    print("  size:          %d x %d" % tuple(figures["size"]))
    if figures["classified"]:
        print("  classes:       %d" % len(figures["classes"]))
        for c in figures["classes"]:
            print("    %3d  %d cells" % (c["code"], c["cells"]))
        print("  no class:      %d cells" % figures["noClassCells"])
        return
    print("  whole numbers: %s" % ("yes" if figures["wholeNumbers"] else "no"))
    print("  valid cells:   %d" % figures["validCells"])
    print("  minimum:       %.9g" % figures["minimum"])
    print("  maximum:       %.9g" % figures["maximum"])
    if figures["mean"] is None:
        print("  mean:          none (no valid cell)")
    else:
        print("  mean:          %.9g" % figures["mean"])
        print("  std deviation: %.9g" % figures["standardDeviation"])


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tessella.distributed",
                                     description="Windowed jobs on a Dask cluster")
    commands = parser.add_subparsers(dest="command", required=True)
    stats = commands.add_parser("stats", help="the figures of tessella info, on the workers")
    stats.add_argument("path")
    stats.add_argument("--classified", action="store_true",
                       help="count the cells of each class code")
    stats.add_argument("--json", action="store_true", help="as tessella info --json")
    stats.add_argument("--scheduler", help="tcp://HOST:PORT (default: a local cluster)")
    stats.add_argument("--workers", type=int, help="workers of the local cluster (default: cores)")
    stats.add_argument("--timeout", type=float, default=10.0,
                       help="seconds to wait for the scheduler (default 10)")
    stats.add_argument("--window", help="window size COLUMNS,ROWS (default: whole blocks)")
    options = parser.parse_args(argv)
    window_size = None
    if options.window:
        try:
            window_size = tuple(int(v) for v in options.window.split(","))
            if len(window_size) != 2 or min(window_size) < 1:
                raise ValueError
        except ValueError:
            parser.error("--window wants COLUMNS,ROWS, both 1 or more")
    if options.workers is not None and options.workers < 1:
        parser.error("--workers wants 1 or more")
    client = cluster = None
    try:
        client, cluster = _connect(options)
        job = class_counts if options.classified else statistics
        figures = job(options.path, client, window_size=window_size)
    except WindowedJobError as error:
        print("tessella.distributed: %s" % error, file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    if options.json:
        print(json.dumps(figures, indent=2))
    else:
        _print_text(figures)
    return 0


if __name__ == "__main__":
    # Run from the imported module, so tasks go to workers by reference to
    # tessella.distributed, not pickled out of __main__.
    from tessella import distributed as _module
    sys.exit(_module.main())
