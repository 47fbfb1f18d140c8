"""A child the kill tables run with the kill hook preloaded: it makes one
generation of an output and is killed at the step it is armed for.

    python3 kill_child.py CASE GENERATION PATH STEP

Prints the steps the output took when it was not killed."""

import ctypes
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


def main():
    case, generation, path, step = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    hook = ctypes.CDLL(None)
    hook.tessella_kill_hook_steps.restype = ctypes.c_long
    hook.tessella_kill_hook_arm(ctypes.c_long(step))
    save(case, generation, path)
    steps = hook.tessella_kill_hook_steps()
    hook.tessella_kill_hook_arm(ctypes.c_long(0))
    print(steps)


if __name__ == "__main__":
    main()
