"""Loading libtessella_jobs, the windowed jobs' library, and its C prototypes.

It is looked for in the file named by TESSELLA_JOBS_LIBRARY when that is
set, else beside the engine library this package loaded (the build folder and
the installed prefix both keep them side by side), else by its soname through
the dynamic loader. The jobs library calls the same engine, so the two share
its state.

The window plans, the coverage check and the merge of window figures of
tessella.distributed are its calls, the ones `tessella stats` makes, so the
program and the Dask jobs give the same windows and figures bit for bit."""

import ctypes
import os
from typing import List, Optional, Tuple

from . import _library

SONAME = "libtessella_jobs.so.%d" % _library.MAJOR
HISTOGRAM_BINS = 128
CLASS_CODES = 256


class StatisticsWindow(ctypes.Structure):
    _fields_ = [("column", ctypes.c_int32), ("row", ctypes.c_int32),
                ("width", ctypes.c_int32), ("height", ctypes.c_int32)]


class WindowFigures(ctypes.Structure):
    """What one window contributes to the figures of the whole raster (and
    the merged total): include/tessella_jobs.h's record, which crosses
    between Dask's processes as its bytes."""
    _fields_ = [("count", ctypes.c_int64), ("mean", ctypes.c_double),
                ("squares", ctypes.c_double), ("minimum", ctypes.c_float),
                ("maximum", ctypes.c_float), ("wholeNumbers", ctypes.c_int32),
                ("route", ctypes.c_int32), ("histogram", ctypes.c_int64 * HISTOGRAM_BINS),
                ("classes", ctypes.c_int64 * CLASS_CODES)]


def _candidates() -> List[str]:
    override = os.environ.get("TESSELLA_JOBS_LIBRARY")
    if override:
        return [override]
    found = []
    if os.path.dirname(_library.path):
        found.append(os.path.join(os.path.dirname(os.path.realpath(_library.path)), SONAME))
    found.append(SONAME)
    return found


_WINDOWS = ctypes.POINTER(StatisticsWindow)
_FIGURES = ctypes.POINTER(WindowFigures)
_i32, _i64 = ctypes.c_int32, ctypes.c_int64

_PROTOTYPES = {
    "PlanStatisticsWindows": (_i64, [_i32, _i32, _i32, _i32, _i64, _WINDOWS, _i64]),
    "FixedStatisticsWindows": (_i64, [_i32, _i32, _i32, _i32, _WINDOWS, _i64]),
    "CountStatisticsWindows": (_i64, [_i32, _i32, _i32, _i32]),
    "GetPlanningBlockSize": (_i32, [ctypes.c_char_p, _i32, ctypes.POINTER(_i32),
                                    ctypes.POINTER(_i32)]),
    "WindowCoverageProblem": (_i32, [_WINDOWS, _i64, _i32, _i32, ctypes.c_char_p, _i32]),
    "ClearWindowFigures": (None, [_FIGURES]),
    "MeasureWindowValues": (_i32, [ctypes.c_void_p, _FIGURES]),
    "CountWindowHistogram": (_i32, [ctypes.c_void_p, ctypes.c_float, ctypes.c_float, _FIGURES]),
    "CountWindowClasses": (_i32, [ctypes.c_void_p, _FIGURES]),
    "MergeWindowValues": (None, [_FIGURES, _FIGURES]),
    "MergeWindowHistogram": (None, [_FIGURES, _FIGURES]),
    "MergeWindowClasses": (None, [_FIGURES, _FIGURES]),
    "GetWindowMean": (_i32, [_FIGURES, ctypes.POINTER(ctypes.c_double)]),
    "GetWindowDeviation": (_i32, [_FIGURES, ctypes.POINTER(ctypes.c_double)]),
    "GetWindowDistribution": (None, [_FIGURES, ctypes.POINTER(ctypes.c_float)]),
}

_lib = None
path = None


def lib() -> ctypes.CDLL:
    """The jobs library, loaded on first use."""
    global _lib, path
    if _lib is None:
        _lib, path = _library.load_declared(_candidates(), "the tessella jobs library", _PROTOTYPES)
    return _lib


def _int32(value: int, what: str) -> int:
    return _library.int32(value, what)


def _listed(fill) -> List[Tuple[int, int, int, int]]:
    """The windows a filling call gives: asked once for their number, once
    for them."""
    count = fill(None, 0)
    windows = (StatisticsWindow * count)()
    fill(windows, count)
    return [(w.column, w.row, w.width, w.height) for w in windows]


def plan_windows(width: int, height: int, block_width: int, block_height: int,
                 target: int) -> List[Tuple[int, int, int, int]]:
    sizes = [_int32(v, "a size") for v in (width, height, block_width, block_height)]
    return _listed(lambda out, capacity: lib().PlanStatisticsWindows(*sizes, target, out,
                                                                     capacity))


def fixed_windows(width: int, height: int, columns: int,
                  rows: int) -> List[Tuple[int, int, int, int]]:
    sizes = [_int32(v, "a size") for v in (width, height, columns, rows)]
    return _listed(lambda out, capacity: lib().FixedStatisticsWindows(*sizes, out, capacity))


def coverage_problem(windows: List[Tuple[int, int, int, int]], width: int, height: int) -> str:
    array = (StatisticsWindow * len(windows))(*[StatisticsWindow(*w) for w in windows])
    sizes = (_int32(width, "a width"), _int32(height, "a height"))
    length = lib().WindowCoverageProblem(array, len(windows), *sizes, None, 0)
    if length <= 0:
        return ""
    text = ctypes.create_string_buffer(length + 1)
    lib().WindowCoverageProblem(array, len(windows), *sizes, text, length + 1)
    return text.value.decode("utf-8", "replace")


def planning_block(path: str) -> Optional[List[int]]:
    """The block size the windows of path follow (a VRT mosaic's those of
    its files, when taller), or None when GDAL cannot read its first band."""
    width, height = ctypes.c_int32(), ctypes.c_int32()
    if not lib().GetPlanningBlockSize(_library.encode(path), 1, ctypes.byref(width),
                                      ctypes.byref(height)):
        return None
    return [width.value, height.value]


def no_figures() -> WindowFigures:
    """The figures of no window, where every merge begins."""
    figures = WindowFigures()
    lib().ClearWindowFigures(ctypes.byref(figures))
    return figures


def figures_of(data: bytes) -> WindowFigures:
    """A window's figures from the bytes a task returned."""
    return WindowFigures.from_buffer_copy(data)


def mean_of(figures: WindowFigures) -> Optional[float]:
    value = ctypes.c_double()
    return value.value if lib().GetWindowMean(ctypes.byref(figures), ctypes.byref(value)) else None


def deviation_of(figures: WindowFigures) -> Optional[float]:
    value = ctypes.c_double()
    found = lib().GetWindowDeviation(ctypes.byref(figures), ctypes.byref(value))
    return value.value if found else None


def distribution_of(figures: WindowFigures) -> List[float]:
    distribution = (ctypes.c_float * HISTOGRAM_BINS)()
    lib().GetWindowDistribution(ctypes.byref(figures), distribution)
    return list(distribution)
