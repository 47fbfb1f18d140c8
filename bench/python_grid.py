#!/usr/bin/env python3
"""A layer as one numpy array from Python: tessella.open(p).values against
GDAL's own ReadAsArray on the same raster, in the same process, and the grid
copy alone (LayerGetFloatGrid into a numpy array) against a plain memcpy of
an array of the same size. The machine is shared: times are the best of
several runs, and the ratios of one run are what to compare.

    python_grid.py RASTER [REPEATS]

RASTER is a Float32 GeoTIFF (scripts/run_benchmarks.sh passes open_compare's
8192 x 8192 one). The library is found as the binding always finds it
(TESSELLA_LIBRARY first)."""

import sys
import time

import numpy as np
from osgeo import gdal

import tessella


def best(repeats, *calls):
    """The best time of each call; the calls take turns, so a change in the
    machine's load falls on all of them alike."""
    times = [[] for _ in calls]
    for _ in range(repeats):
        for call, spent in zip(calls, times):
            start = time.perf_counter()
            result = call()
            spent.append(time.perf_counter() - start)
            del result
    return [min(spent) for spent in times]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    gdal.UseExceptions()

    def gdal_read():
        dataset = gdal.Open(path)
        return dataset.GetRasterBand(1).ReadAsArray()

    def tessella_read():
        with tessella.open(path) as layer:
            return layer.values

    reference = gdal_read()  # warms the page cache for both readers
    check = tessella_read()
    if not np.array_equal(reference.view(np.uint32), check.view(np.uint32)):
        sys.exit("python_grid: the engine's grid differs from GDAL's")
    cells = reference.size
    print("raster: %s, %d x %d Float32 (%.0f MB)" % (path, reference.shape[1], reference.shape[0],
                                                     reference.nbytes / 1e6))
    t_gdal, t_open_values = best(repeats, gdal_read, tessella_read)
    print("GDAL ReadAsArray (open + read):      %8.1f ms" % (t_gdal * 1e3))
    print("tessella.open(p).values:             %8.1f ms  (%.2fx GDAL; the opening also "
          "computes the statistics and the whole-number test)" % (t_open_values * 1e3,
                                                                  t_open_values / t_gdal))

    with tessella.open(path) as layer:
        source = np.ascontiguousarray(reference)
        t_values, t_memcpy = best(repeats * 2, lambda: layer.values, lambda: source.copy())
        target = np.empty_like(source)
        t_into, t_copyto = best(repeats * 2, lambda: layer.read_values(target),
                                lambda: np.copyto(target, source))
    print("copy alone, into a new array:  .values %7.1f ms   memcpy %7.1f ms   ratio %.2f"
          % (t_values * 1e3, t_memcpy * 1e3, t_values / t_memcpy))
    print("copy alone, into a held array: read_values(out) %7.1f ms   memcpy %7.1f ms   "
          "ratio %.2f" % (t_into * 1e3, t_copyto * 1e3, t_into / t_copyto))
    print("goal: copy <= 1.5 x memcpy: %s" % ("met" if max(t_values / t_memcpy,
                                                          t_into / t_copyto) <= 1.5 else "NOT met"))
    print("(%.2f GB/s through .values)" % (cells * 4 / t_values / 1e9))


if __name__ == "__main__":
    main()
