#!/usr/bin/env python3
"""A raster's values read from Python the rasterio way against GDAL's own:
tessella.open(p).read(1) beside gdal.Open(p) + ReadAsArray on the same file,
striped and tiled, in one process, taking turns (A B A B) so a change in the
machine's load falls on both alike. The ratio is the median of the per-pair
ratios; below 1 the dataset is faster. tessella.open(p).values (the engine's
layer, with its statistics pass) is shown beside them.

    python_dataset.py STRIPED_RASTER [PAIRS] [--processes]

With --processes each read is a whole process of its own (interpreter,
imports, open, read), timed from outside, as a script would run it.

STRIPED_RASTER is a GeoTIFF of strips (scripts/run_benchmarks.sh passes
open_compare's 8192 x 8192 Float32 one); a DEFLATE-tiled copy is made beside
it on the first run."""

import os
import statistics
import subprocess
import sys
import time

import numpy as np
from osgeo import gdal

import tessella


def timed(call):
    start = time.perf_counter()
    result = call()
    spent = time.perf_counter() - start
    del result
    return spent


def tiled_copy(striped):
    path = os.path.splitext(striped)[0] + "_tiled_deflate.tif"
    if not os.path.exists(path):
        gdal.Translate(path, striped, creationOptions=["TILED=YES", "BLOCKXSIZE=256",
                                                       "BLOCKYSIZE=256", "COMPRESS=DEFLATE"])
    return path


def compare(path, pairs):
    def gdal_read():
        dataset = gdal.Open(path)
        return dataset.GetRasterBand(1).ReadAsArray()

    def dataset_read():
        with tessella.open(path) as dataset:
            return dataset.read(1)

    def engine_values():
        with tessella.open(path) as dataset:
            return dataset.values

    reference = gdal_read()  # warms the page cache for every reader
    if not np.array_equal(reference, dataset_read()):
        sys.exit("python_dataset: the dataset's cells differ from GDAL's")
    ratios, ours, theirs = [], [], []
    for _ in range(pairs):
        a, b = timed(gdal_read), timed(dataset_read)
        theirs.append(a)
        ours.append(b)
        ratios.append(b / a)
    values = min(timed(engine_values) for _ in range(2))
    print("%s: %d x %d %s" % (os.path.basename(path), reference.shape[1], reference.shape[0],
                              reference.dtype))
    print("  GDAL open + ReadAsArray:   best %7.1f ms" % (min(theirs) * 1e3))
    print("  tessella.open(p).read(1):  best %7.1f ms   ratio median %.2f (range %.2f-%.2f)"
          % (min(ours) * 1e3, statistics.median(ratios), min(ratios), max(ratios)))
    print("  tessella.open(p).values:   best %7.1f ms   (the engine's layer: %.2fx GDAL, "
          "with its statistics pass)" % (values * 1e3, values / min(theirs)))


_PROGRAMS = {
    "GDAL open + ReadAsArray": "from osgeo import gdal\n"
                               "d = gdal.Open(P)\na = d.GetRasterBand(1).ReadAsArray()",
    "tessella.open(p).read(1)": "import tessella\na = tessella.open(P).read(1)",
    "tessella.open(p).values": "import tessella\na = tessella.open(P).values",
}


def compare_processes(path, pairs):
    def run(name):
        program = "P = %r\n%s" % (path, _PROGRAMS[name])
        start = time.perf_counter()
        subprocess.run([sys.executable, "-c", program], check=True)
        return time.perf_counter() - start

    names = list(_PROGRAMS)
    for name in names:
        run(name)  # the page cache and the interpreter's files, warm
    times = {name: [] for name in names}
    for _ in range(pairs):
        for name in names:
            times[name].append(run(name))
    base = times[names[0]]
    print("%s, whole processes:" % os.path.basename(path))
    for name in names:
        ratios = [t / b for t, b in zip(times[name], base)]
        print("  %-26s best %7.1f ms   ratio median %.2f (range %.2f-%.2f)"
              % (name + ":", min(times[name]) * 1e3, statistics.median(ratios), min(ratios),
                 max(ratios)))


def main():
    arguments = [a for a in sys.argv[1:] if a != "--processes"]
    if not arguments:
        sys.exit(__doc__)
    striped = arguments[0]
    pairs = int(arguments[1]) if len(arguments) > 1 else 5
    for path in (striped, tiled_copy(striped)):
        if "--processes" in sys.argv:
            compare_processes(path, pairs)
        else:
            compare(path, pairs)


if __name__ == "__main__":
    main()
