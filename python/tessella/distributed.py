"""Windowed jobs on a Dask cluster: the figures `tessella info` gives of a
raster, and a conversion, for rasters of any size.

    from distributed import Client
    from tessella import distributed as td
    client = Client("tcp://scheduler:8786")
    figures = td.statistics("mosaic.vrt", client)     # as `tessella info --json`
    classes = td.class_counts("landcover.vrt", client) # as `info --classified --json`
    td.convert("mosaic.vrt", "out", client)            # out/mosaic.vrt + out/tiles/*.tif
    td.convert("mosaic.vrt", "out.tif", client)        # one tiled GeoTIFF

The raster is cut into windows of whole blocks (about 8 Mi cells each; a VRT
mosaic's windows are as tall as its files' blocks); every window is a task:
a worker opens it as an engine layer (OpenDataLayerWindowUnbinned: the cells
the whole opening holds there, the file's mask and no-data value included,
its statistics without the histogram, on the worker's thread) and returns
what it contributes. The figures are merged exactly, in
window order: extremes and counts by comparison and addition, the mean and
deviation pairwise (they agree with the whole opening's to float32), and the
128-bin distribution over the whole raster's range with the engine's own
float32 binning, which needs that range first:

- a window whose valid values are all whole numbers from -65536 to 65535
  (Byte, Int16 and UInt16 rasters, class codes, whole Float32) also returns
  the count of each value it holds; when every window did, the client bins
  the merged counts (HistogramOfWholeValues) and the raster is read once;
- any other window is counted in a second pass, by the worker that read it
  from the layer it kept (within its budget, below) or else read again; a
  second-pass task goes to the worker that kept its layer and is read again
  elsewhere when that worker was lost.

Each worker process loads the library itself (the package must be importable
there, with TESSELLA_LIBRARY when needed) and makes one engine call at a time:
the engine keeps one failure note per process. The windows are planned and
checked, and their figures measured and merged, by the jobs library beside
the engine (libtessella_jobs, the calls `tessella stats` makes), so the two
give the same figures bit for bit; a task hands its window's figures back as
the bytes of that library's record. GDAL decodes on the worker's
own threads (GDAL_NUM_THREADS) with a block cache of 256 MiB (GDAL_CACHEMAX
when set). A worker holds the window it reads as a layer (5 bytes a cell:
40 MiB, at most 160 MiB for a full-width band) and the layers it keeps for
the job's second pass: at most keep_bytes (statistics' argument, the
command's --keep-memory), by default none (every such window is read twice:
where the raster sits in the page cache, fresh pages for kept layers cost
more than a second read); None (--keep-memory auto) gives 40% of the
worker's Dask memory limit, which Dask sets to the machine's memory divided
by the workers it runs there, for rasters that are dear to read (a network
file store, slow decoding). Kept layers belong to one job: they are
released when it ends, however it ends, and what an abandoned job left goes
when the next job begins. A task that fails raises with its window and
reason, which fails the job (its other windows are dropped, and the job
returns once none of them runs on any worker); a task whose worker is lost
is run again by Dask elsewhere and gives the same figures. The scheduler
forgets a job's tasks once their results are home, so a worker lost later
costs no window a second read.

    python3 -m tessella.distributed stats PATH [--classified] [--json]
            [--scheduler tcp://HOST:PORT | --workers N] [--timeout SECONDS]
            [--window COLUMNS,ROWS] [--keep-memory MIB|auto]
"""

import argparse
import ctypes
import json
import logging
import os
import shutil
import sys
import uuid
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

from . import _jobs
from . import _window_tasks as tasks
from ._jobs import WindowFigures
from ._output_set import OutputSet
from ._window_tasks import Source, Window, WindowedJobError
from .errors import TessellaError

WINDOW_CELLS = 8 << 20

_log = logging.getLogger(__name__)


# ---- Windows ------------------------------------------------------------------
# The plans, the coverage check and the merges are the jobs library's own, the
# calls `tessella stats` makes: the same windows and the same figures, bit for
# bit.


def fixed_windows(width: int, height: int, columns: int, rows: int) -> List[Window]:
    """Windows of columns x rows cells (smaller at the right and bottom edges),
    row-major."""
    return [Window(*w) for w in _jobs.fixed_windows(width, height, columns, rows)]


def plan_windows(width: int, height: int, block_width: int, block_height: int,
                 target: int = WINDOW_CELLS) -> List[Window]:
    """Windows of whole blocks: full-width bands of block rows when a band is at
    most 4 x target cells (each block row is then read once), else split at
    block columns."""
    return [Window(*w) for w in _jobs.plan_windows(width, height, block_width, block_height,
                                                   target)]


def coverage_problem(windows: Sequence[Window], width: int, height: int) -> str:
    """Why the windows do not cover a width x height raster exactly once, or ''."""
    return _jobs.coverage_problem(list(windows), width, height)


# ---- Merging --------------------------------------------------------------------


def _merge_values(parts: Sequence[tasks.Part]) -> WindowFigures:
    """The first-pass figures of the windows, merged in window order."""
    total = _jobs.no_figures()
    for part in parts:
        _jobs.lib().MergeWindowValues(ctypes.byref(total), ctypes.byref(part.figures_record()))
    return total


def _merge_classes(counts: Sequence[bytes]) -> Dict[str, Any]:
    """The figures "classes" (each code 0..254 present, with its cells) and
    "noClassCells" (bin 255) of the windows' class counts."""
    total = _jobs.no_figures()
    for window in counts:
        _jobs.lib().MergeWindowClasses(ctypes.byref(total), ctypes.byref(_jobs.figures_of(window)))
    return {"classes": [{"code": code, "cells": int(total.classes[code])}
                        for code in range(255) if total.classes[code] > 0],
            "noClassCells": int(total.classes[255])}


# ---- The jobs -------------------------------------------------------------------


def _gather(client: Any, futures: Any) -> Any:
    """The results of futures; the scheduler then forgets their tasks.

    Forgetting them at once matters twice. Finished, the results are the
    client's: while the scheduler still counts a task as wanted, a worker
    lost before the client's release arrives (it goes out in a later batch)
    makes Dask run the task again elsewhere, reading a window whose figures
    the job already holds. Failed, the job's other tasks would run on while
    the failure, which holds their futures, reaches the caller: they are
    dropped, and the failure goes on only once none of them is running, so
    that the caller may remove what they would have written."""
    try:
        results = client.gather(futures)
    except BaseException as error:
        _forget(client, futures, failed=True)
        if isinstance(error, WindowedJobError) or not isinstance(error, Exception):
            raise
        # a task's own failure, or the cluster's
        raise WindowedJobError("%s: %s" % (type(error).__name__, error)) from error
    _forget(client, futures)
    return results


def _forget(client: Any, futures: Any, failed: bool = False) -> None:
    """Tells the scheduler, and waits until it has heard, that this client
    wants futures no more (a task another client wants stays); of a failed
    job, every worker drops them too."""
    try:
        client.cancel(futures)
        if failed:
            from distributed import futures_of
            client.run(tasks.drop_tasks, [f.key for f in futures_of(futures)],
                       on_error="ignore")
    except Exception as error:  # a cluster gone forgets by itself
        _log.warning("the workers could not be told to forget a job's tasks: %s", error)


_INT32 = (-(1 << 31), (1 << 31) - 1)


def _whole_window(index: int, terms: Sequence[Any], path: str) -> Window:
    """(column, row, width, height), also tessella.Window's (col_off, row_off,
    width, height), in whole cells."""
    terms = tuple(terms)
    if len(terms) != 4 or any(float(v) != int(v) for v in terms):
        raise WindowedJobError("%s: window %d %r is not four whole numbers of cells"
                               % (path, index, terms))
    window = Window(*(int(v) for v in terms))
    # The windows are checked as 32-bit numbers, as the engine opens them.
    if not all(_INT32[0] <= v <= _INT32[1] for v in window):
        raise WindowedJobError("%s: window %d %r is beyond the cells a raster has"
                               % (path, index, terms))
    return window


def _plan(path: str, client: Any, windows: Optional[Sequence[Sequence[Any]]],
          window_size: Optional[Tuple[int, int]]) -> Tuple[Source, Dict[str, Any], List[Window]]:
    source = Source(path, uuid.uuid4().hex)
    header = _gather(client, client.submit(tasks.raster_header, source))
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
    # A worker lost meanwhile holds nothing any more; the job goes on without it.
    client.run(tasks.begin_job, source.job, on_error="ignore")
    return source, header, windows


def _describe(path: str, header: Dict[str, Any], classified: bool) -> Dict[str, Any]:
    width, height = header["size"]
    return {"path": path, "size": [width, height], "noData": header["noData"],
            "engineNoData": header["engineNoData"], "classified": classified}


def _bin_whole_values(parts: Sequence[tasks.Part], lo: float, hi: float) -> np.ndarray:
    """The 128 counts over lo..hi of the windows that counted their whole
    values, binned by the engine from the merged counts."""
    values = np.concatenate([p.values[0] for p in parts])
    if values.size == 0:
        return np.zeros(128, dtype=np.int64)
    lowest = int(values.min())
    merged = np.zeros(int(values.max()) - lowest + 1, dtype=np.int64)
    np.add.at(merged, values - lowest, np.concatenate([p.values[1] for p in parts]))
    histogram = np.zeros(128, dtype=np.int64)
    with tasks._engine_lock:
        tasks.engine().HistogramOfWholeValues(lowest, merged.size, merged.ctypes.data, lo, hi,
                                              histogram.ctypes.data)
    return histogram


def _second_pass(client: Any, source: Source, windows: Sequence[Window],
                 holders: Sequence[Optional[str]], lo: float,
                 hi: float) -> Tuple[np.ndarray, int]:
    """The 128 counts over lo..hi of windows, each counted by the worker
    that kept its layer (read again elsewhere when that worker is gone or
    dropped it), and how many kept layers served."""
    by_holder = {}
    for window, holder in zip(windows, holders):
        by_holder.setdefault(holder, []).append(window)
    futures = []
    for holder, group in by_holder.items():
        where = {"workers": [holder], "allow_other_workers": True} if holder else {}
        futures += client.map(tasks.count_histogram, [source] * len(group), group,
                              [lo] * len(group), [hi] * len(group), **where)
    results = _gather(client, futures)
    total = _jobs.no_figures()
    for counts, _ in results:
        _jobs.lib().MergeWindowHistogram(ctypes.byref(total),
                                         ctypes.byref(_jobs.figures_of(counts)))
    return (np.array(total.histogram, dtype=np.int64),
            sum(reused for _, reused in results))


def _histogram(client: Any, source: Source, plan: Sequence[Window],
               parts: Sequence[tasks.Part], total: WindowFigures) -> np.ndarray:
    """The 128 counts of the whole raster over its range: from the counted
    whole values where every window counted them, else with a second pass
    over the windows that did not."""
    histogram = np.zeros(128, dtype=np.int64)
    if total.count == 0:
        return histogram
    lo, hi = total.minimum, total.maximum
    counted = [p for p in parts if p.values is not None]
    if counted:
        histogram += _bin_whole_values(counted, lo, hi)
    again = [i for i, p in enumerate(parts)
             if p.values is None and p.figures_record().count > 0]
    reused = 0
    if again:
        more, reused = _second_pass(client, source, [plan[i] for i in again],
                                    [parts[i].kept for i in again], lo, hi)
        histogram += more
    _log.debug("%s: %d windows read once, %d counted from kept layers, %d read again",
               source.path, len(plan) - len(again), reused, len(again) - reused)
    return histogram


def _release_kept(client: Any, source: Source) -> None:
    """Every worker closes the layers it keeps for the job (also those a
    task still running offers later)."""
    try:
        client.run(tasks.release_kept, source.job, on_error="ignore")
    except Exception as error:  # a cluster gone: its workers went with it
        _log.warning("the workers' kept layers of %s could not be released: %s",
                     source.path, error)


def statistics(path: str, client: Any, windows: Optional[Sequence[Sequence[Any]]] = None,
               window_size: Optional[Tuple[int, int]] = None,
               keep_bytes: Optional[int] = 0) -> Dict[str, Any]:
    """The figures of `tessella info PATH --json` (wholeNumbers, validCells,
    minimum, maximum, mean, standardDeviation, distribution, with path, size,
    noData, engineNoData, classified), computed by the client's workers.
    windows: a list of (column, row, width, height) to use instead of the
    plan, which must cover the raster exactly once; window_size: (columns,
    rows) of a regular plan. keep_bytes: what each worker may keep of the
    first pass's layers for the second (default 0: such windows are read
    twice; None: 40% of the worker's memory limit)."""
    source, header, plan = _plan(path, client, windows, window_size)
    try:
        parts = _gather(client, client.map(tasks.measure_values, [source] * len(plan), plan,
                                           [keep_bytes] * len(plan)))
        total = _merge_values(parts)
        total.histogram[:] = [int(c) for c in _histogram(client, source, plan, parts, total)]
    finally:
        _release_kept(client, source)
    out = _describe(path, header, False)
    out.update({"wholeNumbers": bool(total.wholeNumbers), "validCells": total.count,
                "minimum": total.minimum, "maximum": total.maximum,
                "mean": _jobs.mean_of(total), "standardDeviation": _jobs.deviation_of(total),
                "distribution": _jobs.distribution_of(total)})
    return out


def class_counts(path: str, client: Any, windows: Optional[Sequence[Sequence[Any]]] = None,
                 window_size: Optional[Tuple[int, int]] = None) -> Dict[str, Any]:
    """The figures of `tessella info PATH --classified --json`: "classes" (each
    bin code 0..254 present with its cells) and "noClassCells" (bin 255)."""
    source, header, plan = _plan(path, client, windows, window_size)
    counts = _gather(client, client.map(tasks.count_classes, [source] * len(plan), plan))
    out = _describe(path, header, True)
    out.update(_merge_classes(counts))
    return out


# What the name of OUT asks for: one GeoTIFF (cloud-optimised for .cog.tif),
# else a folder of tiles and a VRT over them.
_GEOTIFF_SUFFIXES = ((".cog.tif", "COG"), (".cog.tiff", "COG"), (".tif", "GTiff"),
                     (".tiff", "GTiff"))
# The tiles' own blocks (their VRT says so, so opening it opens no tile).
TILE_BLOCK = 256
_SOURCE_TAGS = ("SimpleSource", "ComplexSource", "AveragedSource", "KernelFilteredSource")


def _output_format(out: str) -> Optional[str]:
    """"COG", "GTiff" or None (a folder) for the name out; a name with the
    suffix of another raster format is refused rather than made a folder
    that no reader of that format opens."""
    from osgeo import gdal
    lower = out.lower()
    for suffix, driver in _GEOTIFF_SUFFIXES:
        if lower.endswith(suffix):
            return driver
    suffix = os.path.splitext(lower)[1][1:]
    if suffix:
        for i in range(gdal.GetDriverCount()):
            driver = gdal.GetDriver(i)
            extensions = (driver.GetMetadataItem("DMD_EXTENSIONS") or "").lower().split()
            if driver.GetMetadataItem("DCAP_RASTER") == "YES" and suffix in extensions:
                raise WindowedJobError("%s: a conversion writes one GeoTIFF (.tif, .cog.tif) or a "
                                       "folder of tiles, not %s" % (out, driver.ShortName))
    return None


def _creation_options(driver: str, compression: Optional[str]) -> List[str]:
    options = ["BIGTIFF=IF_SAFER"]
    if driver == "GTiff":
        options += ["TILED=YES", "BLOCKXSIZE=%d" % TILE_BLOCK, "BLOCKYSIZE=%d" % TILE_BLOCK]
    if compression:
        options.append("COMPRESS=" + compression)
    return options


def _mosaic_xml(template: str, names: Sequence[str], plan: Sequence[Window]) -> str:
    """The VRT copy of the source with each of its sources (of every band
    and of the mask band) replaced by one per tile."""
    import copy
    import xml.etree.ElementTree as ET

    root = ET.fromstring(template)
    parents = [p for p in root.iter() if any(c.tag in _SOURCE_TAGS for c in p)]
    for parent in parents:
        for source in [c for c in parent if c.tag in _SOURCE_TAGS]:
            at = list(parent).index(source)
            parent.remove(source)
            for k, (name, window) in enumerate(zip(names, plan)):
                tile = copy.deepcopy(source)
                for dropped in tile.findall("OpenOptions"):
                    tile.remove(dropped)
                file_name = tile.find("SourceFilename")
                file_name.text = "tiles/" + name
                file_name.attrib = {"relativeToVRT": "1"}
                sizes = {"xSize": str(window.width), "ySize": str(window.height)}
                tile.find("SrcRect").attrib = dict(xOff="0", yOff="0", **sizes)
                tile.find("DstRect").attrib = dict(xOff=str(window.column),
                                                   yOff=str(window.row), **sizes)
                properties = tile.find("SourceProperties")
                if properties is not None:
                    properties.attrib.update({"RasterXSize": sizes["xSize"],
                                              "RasterYSize": sizes["ySize"],
                                              "BlockXSize": str(TILE_BLOCK),
                                              "BlockYSize": str(TILE_BLOCK)})
                parent.insert(at + k, tile)
    return ET.tostring(root, encoding="unicode")


def _write_mosaic(client: Any, source: Source, plan: Sequence[Window], folder: str,
                  template: str, options: List[str]) -> str:
    """folder/tiles/*.tif, each window written by a worker, and
    folder/mosaic.vrt over them; the VRT's path."""
    tiles = os.path.join(folder, "tiles")
    os.makedirs(tiles)
    names = _gather(client, client.map(tasks.write_tile, [source] * len(plan), plan,
                                       [tiles] * len(plan), [options] * len(plan)))
    vrt = os.path.join(folder, "mosaic.vrt")
    # The folder is the save's private one; the name is still created
    # exclusively, never through a link.
    descriptor = os.open(vrt, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o666)
    with os.fdopen(descriptor, "w") as f:
        f.write(_mosaic_xml(template, names, plan))
    return vrt


def _check_size(path: str, what: str, size: Sequence[int]) -> None:
    from osgeo import gdal
    check = gdal.Open(path)
    if [check.RasterXSize, check.RasterYSize] != size:
        raise WindowedJobError("%s: the tiles make %d x %d cells, not %d x %d" % (
            what, check.RasterXSize, check.RasterYSize, *size))


def _copy_whole(vrt: str, staged: str, driver: str, options: List[str]) -> None:
    """The mosaic copied into one file by the client. GDAL copies it block
    by block through its block cache (GDAL_CACHEMAX), so the client's memory
    stays the same however large the raster is; the workers did the reading
    and decoding."""
    from osgeo import gdal
    before = gdal.GetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", None)
    gdal.SetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES")
    try:
        gdal.Translate(staged, vrt, format=driver, creationOptions=options,
                       stats=False).FlushCache()
    except RuntimeError as error:
        raise WindowedJobError("cannot write %s: %s" % (staged, error)) from None
    finally:
        gdal.SetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", before)


def convert(path: str, out: str, client: Any, windows: Optional[Sequence[Sequence[Any]]] = None,
            window_size: Optional[Tuple[int, int]] = None) -> str:
    """Copies the raster to out as the file says it (every band in its data
    type, no-data values, the mask or alpha band, scales and offsets, colour
    tables, category names, descriptions, metadata, georeferencing), each
    window read and written by a worker. out names what is made: out.tif
    one tiled GeoTIFF (out.cog.tif a cloud-optimised one), copied by the
    client from the workers' tiles; any other name a folder with one GeoTIFF
    per window in out/tiles/ and out/mosaic.vrt over them. A name with the
    suffix of another raster format is refused. Everything is made in the
    output set's private folder beside out (0700; a killed client's is
    removed by the next job to out) and put at out only once it reads back
    at the raster's size, and only while nothing is there: an existing out
    is refused, and so is one that appeared during the job, which is left
    as it is. A failed job leaves nothing at out. Returns the path of the
    GeoTIFF or of the VRT. The workers must see the private folder (one
    machine, or a shared file store) as the client's user."""
    from osgeo import gdal
    gdal.UseExceptions()
    out = os.path.abspath(out)
    driver = _output_format(out)
    try:
        output = OutputSet(out, tasks._engine_lock)
    except TessellaError as error:  # no folder beside out can be made
        raise WindowedJobError(str(error)) from None
    with output:
        if os.path.lexists(out):
            raise WindowedJobError("%s exists already; give a new %s" % (
                out, "file" if driver else "folder"))
        source, header, plan = _plan(path, client, windows, window_size)
        template, compression = _gather(client, client.submit(tasks.vrt_template, source))
        staged = output.staged()
        if driver is None:
            vrt = _write_mosaic(client, source, plan, staged, template,
                                _creation_options("GTiff", compression))
            _check_size(vrt, out, header["size"])
        else:
            scratch = output.staged("tiles")
            vrt = _write_mosaic(client, source, plan, scratch, template,
                                _creation_options("GTiff", compression))
            _copy_whole(vrt, staged, driver, _creation_options(driver, compression))
            shutil.rmtree(scratch)
            _check_size(staged, out, header["size"])
        try:
            output.commit_as_new()
        except TessellaError as error:
            raise WindowedJobError(str(error)) from None
    return out if driver else os.path.join(out, "mosaic.vrt")


# ---- The command line -----------------------------------------------------------


def _connect(options: argparse.Namespace) -> Tuple[Any, Any]:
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


def _print_text(figures: Dict[str, Any]) -> None:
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


def _keep_bytes(text: str) -> Optional[int]:
    """--keep-memory's MiB as bytes (None for auto; -1 for nonsense)."""
    if text == "auto":
        return None
    try:
        mib = float(text)
    except ValueError:
        return -1
    return int(mib * (1 << 20)) if 0 <= mib < float("inf") else -1


def main(argv: Optional[Sequence[str]] = None) -> int:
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
    stats.add_argument("--keep-memory", metavar="MIB",
                       help="MiB of first-pass layers a worker keeps for the second pass "
                            "(default 0: read such windows twice; auto: 40%% of its "
                            "memory limit)")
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
    keep = 0
    if options.keep_memory is not None:
        keep = _keep_bytes(options.keep_memory)
        if keep is not None and keep < 0:
            parser.error("--keep-memory wants 0 or more MiB, or auto")
    client = cluster = None
    try:
        client, cluster = _connect(options)
        if options.classified:
            figures = class_counts(options.path, client, window_size=window_size)
        else:
            figures = statistics(options.path, client, window_size=window_size, keep_bytes=keep)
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
