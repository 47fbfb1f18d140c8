"""The children the kill tables kill, run with the kill hook preloaded. A
server, loaded once, reads one request a line from its input,

    CASE GENERATION PATH STEP

forks a child that makes that output armed to be killed before STEP (0:
never) and answers with the child's exit status, negative for the signal
that ended it (a conversion refused exits with 3). CASE is a save of SAVES,
or convert: a distributed conversion of the raster.tif beside PATH into the
folder PATH. The server never writes a file itself, so its own steps are
not counted."""

import ctypes
import os
import sys

import numpy as np
from osgeo import gdal

import tessella
from tessella import _window_tasks, distributed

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
    return distributed.convert(path, out, InlineClient(), window_size=(4, 3))


def make(case, generation, path, step):
    """In the forked child: the output, armed; never returns."""
    hook = ctypes.CDLL(None)
    hook.tessella_kill_hook_arm(ctypes.c_long(step))
    status = 0
    try:
        if case == "convert":
            convert(os.path.join(os.path.dirname(path), "raster.tif"), path)
        else:
            save(case, generation, path)
    except distributed.WindowedJobError:
        status = 3
    except BaseException:
        status = 4
    os._exit(status)


def serve():
    # What every child would set up alike is set up once, before the forks.
    gdal.AllRegister()
    _window_tasks.engine()
    for line in sys.stdin:
        case, generation, path, step = line.split()
        child = os.fork()
        if child == 0:
            make(case, int(generation), path, int(step))
        _, status = os.waitpid(child, 0)
        code = -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
        print(code, flush=True)


if __name__ == "__main__":
    serve()
