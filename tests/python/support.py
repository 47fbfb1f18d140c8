"""Shared pieces of the binding's tests: the demo's files (made once per test
process by the built program), a scratch folder, and the C interface itself
for the answers the binding must give."""

import ctypes
import os
import shutil
import subprocess
import tempfile
import unittest

import numpy as np

import tessella
from tessella import _library

C = _library.lib
_demo = None


def demo_dir():
    """A folder with the demo's rasters and vectors, made by `tessella demo`."""
    global _demo
    if _demo is None:
        program = os.environ.get("TESSELLA_CLI")
        if not program or not os.path.exists(program):
            raise unittest.SkipTest("TESSELLA_CLI does not name the built program")
        folder = tempfile.mkdtemp(prefix="tessella-py-demo-")
        subprocess.run([program, "demo", folder], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        _demo = folder
    return _demo


def demo_file(name):
    return os.path.join(demo_dir(), name)


def tearDownModule():
    global _demo
    if _demo:
        shutil.rmtree(_demo, ignore_errors=True)
        _demo = None


class ScratchCase(unittest.TestCase):
    """A test with its own empty folder, and no mask left behind."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tessella-py-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.addCleanup(tessella.set_mask_mode, False)
        self.addCleanup(tessella.clear_mask)

    def path(self, name):
        return os.path.join(self.dir, name)


def same_floats(a, b):
    """Bit for bit, so NaN cells compare too."""
    a, b = np.asarray(a, dtype=np.float32), np.asarray(b, dtype=np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


def c_size(handle):
    w, h = ctypes.c_int32(), ctypes.c_int32()
    C.GetLayerSize(handle, ctypes.byref(w), ctypes.byref(h))
    return h.value, w.value


def c_rows(handle):
    """The value grid the slow way: one LayerGetFloatRow per row."""
    rows, columns = c_size(handle)
    out = np.empty((rows, columns), dtype=np.float32)
    row = (ctypes.c_float * columns)()
    for r in range(rows):
        C.LayerGetFloatRow(handle, r, row)
        out[r] = np.frombuffer(row, dtype=np.float32)
    return out


def c_byte_rows(handle):
    rows, columns = c_size(handle)
    out = np.empty((rows, columns), dtype=np.uint8)
    row = (ctypes.c_uint8 * columns)()
    for r in range(rows):
        C.LayerGetByteRow(handle, r, row)
        out[r] = np.frombuffer(row, dtype=np.uint8)
    return out
