"""Windowed statistics on a raster larger than memory, made without filling
the disk: a VRT mosaic that repeats one tile N x N times (by default one
8192 x 8192 Float32 tile 20 x 20 times, 2.7e10 cells, 107 GB as float32).

    PYTHONPATH=python TESSELLA_LIBRARY=build/libtessella.so.0 \\
        python3 bench/windowed_bench.py build [--tile 8192] [--repeat 20] \\
        [--workers 14] [--dask 1,2,4,8,14] [--folder DIR] [--type Int16] \\
        [--keep-mib MIB] [--compress] [--rounds N]

--type Int16 makes the tile whole-valued (a DEM in metres), which the Dask
job reads once; --keep-mib sets what each Dask worker keeps of the first
pass's layers (0, the default: every fractional window is read twice; auto:
the worker's own budget).

Rows:
- `tessella stats --workers K`, every fractional window read twice (the
  default) and with its layers kept between the passes (--memory: half the
  memory available),
  its wall time and the peak resident memory of its largest process, each
  beside the floor taken right after it: GDAL reading the same windows on K
  processes into a reused buffer, nothing else (one read);
- tessella.distributed.statistics on a LocalCluster of N single-threaded
  workers, its time, speed-up over one worker, each worker's peak memory,
  and how its windows were read (once, from kept layers, or again).

A benchmark, not a test: the machine may be shared, so run it more than once
and read ranges.
"""

import argparse
import logging
import multiprocessing
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
from osgeo import gdal

gdal.UseExceptions()


_TYPES = {"Float32": (gdal.GDT_Float32, np.float32), "Int16": (gdal.GDT_Int16, np.int16)}


# The compressed tile: DEFLATE in 512 x 512 tiles, which every read decodes
# as a real file's would be.
_COMPRESSED = ["COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512"]


def make_tile(path, size, data_type="Float32", compressed=False):
    """One tile of size x size cells, striped (or DEFLATE-tiled), with no-data
    cells: fractional Float32 values, or the same rounded to whole Int16
    metres."""
    if os.path.exists(path):
        return
    gdal_type, numpy_type = _TYPES[data_type]
    dataset = gdal.GetDriverByName("GTiff").Create(path, size, size, 1, gdal_type,
                                                   _COMPRESSED if compressed else [])
    dataset.SetGeoTransform((0, 1, 0, 0, 0, -1))
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(-9999)
    columns = np.arange(size, dtype=np.float32)
    step = 512
    for row in range(0, size, step):
        rows = np.arange(row, min(size, row + step), dtype=np.float32)[:, None]
        values = np.sin(columns * 0.001) * np.cos(rows * 0.0007) * 1000 + rows * 0.01
        values[(rows.astype(int) % 97 == 0).ravel(), ::13] = -9999
        if numpy_type != np.float32:
            values = np.rint(values)
        band.WriteArray(values.astype(numpy_type), 0, row)
    dataset = None


def make_mosaic(path, tile, size, repeat, data_type="Float32"):
    """A VRT of repeat x repeat copies of tile: a text file of a few hundred
    kilobytes."""
    total = size * repeat
    sources = []
    for ty in range(repeat):
        for tx in range(repeat):
            sources.append(
                '<SimpleSource><SourceFilename relativeToVRT="0">%s</SourceFilename>'
                '<SourceBand>1</SourceBand>'
                '<SrcRect xOff="0" yOff="0" xSize="%d" ySize="%d"/>'
                '<DstRect xOff="%d" yOff="%d" xSize="%d" ySize="%d"/></SimpleSource>'
                % (tile, size, size, tx * size, ty * size, size, size))
    with open(path, "w") as f:
        f.write('<VRTDataset rasterXSize="%d" rasterYSize="%d">\n' % (total, total))
        f.write('<GeoTransform>0, 1, 0, 0, 0, -1</GeoTransform>\n')
        f.write('<VRTRasterBand dataType="%s" band="1">'
                '<NoDataValue>-9999</NoDataValue>\n' % data_type)
        f.write("\n".join(sources))
        f.write("\n</VRTRasterBand></VRTDataset>\n")


def timed(command):
    """Wall seconds and the peak resident memory (MiB) of the largest process."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True,
                          text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(done.stderr)
    peak_kib = int(done.stderr.strip().splitlines()[-1])
    return seconds, peak_kib / 1024.0, done.stdout


_dataset = None
_buffer = None


def _read_window(arguments):
    global _dataset, _buffer
    path, column, row, width, height = arguments
    if _dataset is None:
        gdal.SetCacheMax(256 << 20)
        _dataset = gdal.Open(path)
    cells = width * height
    if _buffer is None or _buffer.size < cells:
        _buffer = np.empty(cells, dtype=np.float32)
    view = _buffer[:cells].reshape(height, width)
    _dataset.GetRasterBand(1).ReadAsArray(column, row, width, height, buf_obj=view)
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def floor_read(path, windows, processes):
    """GDAL reading every window once on processes processes."""
    context = multiprocessing.get_context("fork")
    start = time.perf_counter()
    with context.Pool(processes) as pool:
        peaks = list(pool.imap_unordered(_read_window, [(path, *w) for w in windows]))
    return time.perf_counter() - start, max(peaks) / 1024.0


def _warm():
    from tessella import _window_tasks
    _window_tasks.engine()


class _PassNote(logging.Handler):
    """Keeps the job's note of how its windows were read."""

    def emit(self, record):
        self.text = record.getMessage().split(": ", 1)[-1]


def dask_rows(path, counts, keep_bytes):
    from distributed import Client, LocalCluster
    from tessella import distributed as td
    note = _PassNote()
    logger = logging.getLogger("tessella.distributed")
    logger.addHandler(note)
    logger.setLevel(logging.DEBUG)
    rows = []
    for n in counts:
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                          dashboard_address=":0",
                          silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            client.run(_warm)  # each worker loads the library before the clock starts
            note.text = ""
            start = time.perf_counter()
            td.statistics(path, client, keep_bytes=keep_bytes)
            seconds = time.perf_counter() - start
            peaks = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
            rows.append((n, seconds, max(peaks.values()) / 1024.0, note.text))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--tile", type=int, default=8192)
    parser.add_argument("--repeat", type=int, default=20)
    parser.add_argument("--workers", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--dask", default="1,2,4,8,14")
    parser.add_argument("--folder", default=tempfile.gettempdir())
    parser.add_argument("--skip-stats", action="store_true")
    parser.add_argument("--compress", action="store_true",
                        help="a DEFLATE-tiled tile (512 x 512), decoded at every read")
    parser.add_argument("--rounds", type=int, default=1,
                        help="times the tessella stats rows are taken, in turn")
    parser.add_argument("--type", choices=sorted(_TYPES), default="Float32",
                        help="the tile's data type (Int16: a whole-valued DEM)")
    parser.add_argument("--keep-mib", default="0",
                        help="MiB a Dask worker keeps between the passes, or auto (default 0)")
    options = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    from tessella import distributed as td

    suffix = ("" if options.type == "Float32" else "_" + options.type) + (
        "_deflate" if options.compress else "")
    tile = os.path.join(options.folder, "windowed_bench_tile_%d%s.tif" % (options.tile, suffix))
    make_tile(tile, options.tile, options.type, options.compress)
    mosaic = os.path.join(options.folder, "windowed_bench_%dx%d%s.vrt" % (
        options.repeat, options.repeat, suffix))
    make_mosaic(mosaic, tile, options.tile, options.repeat, options.type)
    side = options.tile * options.repeat
    cells = side * side
    print("raster: %d x %d cells (%.3g), %.1f GB as float32; tile %s"
          % (side, side, cells, cells * 4 / 1e9, tile))
    # As tessella stats plans them: the VRT's 128-line blocks, or the
    # compressed files' 512-line tiles, which it follows.
    block = 512 if options.compress else 128
    windows = td.plan_windows(side, side, block, block)
    print("windows: %d of %d x %d" % (len(windows), windows[0].width, windows[0].height))

    program = os.path.join(options.build, "tessella")
    if not options.skip_stats:
        stats = [program, "stats", mosaic, "--json", "-q", "--workers", str(options.workers)]
        # Whole processes taken in turn, the floor between them.
        for repeat in range(options.rounds):
            keep = os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 2
            for label, extra in (("read twice (the default)", []),
                                 ("layers kept (--memory %d)" % keep, ["--memory", str(keep)])):
                seconds, peak, _ = timed(stats + extra)
                floor, floor_peak = floor_read(mosaic, windows, options.workers)
                print("tessella stats, %d workers, %s: %.1f s, %.0f Mcells/s, peak %.0f MiB a "
                      "process; GDAL read of the same windows: %.1f s, peak %.0f MiB; ratio %.2f"
                      % (options.workers, label, seconds, cells / seconds / 1e6, peak, floor,
                         floor_peak, seconds / floor))
    if options.dask:
        counts = [int(n) for n in options.dask.split(",") if n]
        keep = None if options.keep_mib == "auto" else int(float(options.keep_mib) * (1 << 20))
        rows = dask_rows(mosaic, counts, keep)
        base = rows[0][1] * rows[0][0]
        for n, seconds, peak, note in rows:
            print("dask, %2d workers: %.1f s, speed-up %.2f over %d, peak %.0f MiB a worker (%s)"
                  % (n, seconds, base / seconds, rows[0][0], peak, note))


if __name__ == "__main__":
    main()
