"""A child the kill tables run with the kill hook preloaded: it makes one
generation of an output and is killed at the step it is armed for.

    python3 kill_child.py CASE GENERATION PATH STEP

CASE is a save of SAVES, or convert: a distributed conversion of the
raster.tif beside PATH into the folder PATH. Prints the steps the output
took when it was not killed; a conversion refused exits with 3."""

import ctypes
import os
import sys

import numpy as np
from osgeo import gdal  # noqa: F401 (loaded before the hook is armed)

import tessella
from tessella import _output_set  # noqa: F401

SAVES = {
    # A raw grid: its header is the key; the new set has no projection, so
    # the earlier .prj is stale.
    "flt": [dict(array=np.arange(12, dtype=np.float32).reshape(3, 4), crs="EPSG:4326",
                 transform=(10.0, 1.0, 0.0, 50.0, 0.0, -1.0), driver="EHdr"),
            dict(array=np.full((2, 5), 7.5, dtype=np.float32),
                 transform=(500000.0, 30.0, 0.0, 4600000.0, 0.0, -30.0), driver="EHdr")],
    # An ASCII grid and its projection, both replaced.
    "asc": [dict(array=np.arange(6, dtype=np.int16).reshape(2, 3), crs="EPSG:4326",
                 transform=(10.0, 1.0, 0.0, 50.0, 0.0, -1.0)),
            dict(array=np.arange(8, dtype=np.int16).reshape(4, 2) * 3, crs="EPSG:32631",
                 transform=(500000.0, 30.0, 0.0, 4600000.0, 0.0, -30.0))],
}
KEYS = {"flt": "x.hdr", "asc": "x.asc"}
NAMES = {"flt": "x.flt", "asc": "x.asc"}


def save(case, generation, path):
    tessella.save(path, **SAVES[case][generation])


def raster(path):
    """The raster the convert case converts: two windows of 4 x 3 cells."""
    tessella.save(path, np.arange(24, dtype=np.float32).reshape(3, 8),
                  transform=(10.0, 1.0, 0.0, 50.0, 0.0, -1.0), crs="EPSG:4326")


class InlineClient:
    """The part of a Dask client that a conversion uses, running each task at
    once in this process as a worker would: a kill ends the client and its
    "workers" together, and a child starts in a fraction of a second."""

    def submit(self, function, *arguments, **where):
        return function(*arguments)

    def map(self, function, *iterables, **where):
        return [function(*arguments) for arguments in zip(*iterables)]

    def gather(self, results):
        return results

    def run(self, function, *arguments, **options):
        function(*arguments)
        return {}


def convert(path, out):
    """tessella.distributed.convert of the raster at path into out, in two
    windows."""
    from tessella import distributed

    return distributed.convert(path, out, InlineClient(), window_size=(4, 3))


def main():
    case, generation, path, step = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    hook = ctypes.CDLL(None)
    hook.tessella_kill_hook_steps.restype = ctypes.c_long
    if case == "convert":
        from tessella import distributed

        hook.tessella_kill_hook_arm(ctypes.c_long(step))
        try:
            convert(os.path.join(os.path.dirname(path), "raster.tif"), path)
        except distributed.WindowedJobError as error:
            print(error, file=sys.stderr)
            sys.exit(3)
    else:
        hook.tessella_kill_hook_arm(ctypes.c_long(step))
        save(case, generation, path)
    steps = hook.tessella_kill_hook_steps()
    hook.tessella_kill_hook_arm(ctypes.c_long(0))
    print(steps)


if __name__ == "__main__":
    main()
