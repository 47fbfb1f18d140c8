"""Layers: opening, reading whole grids as numpy arrays, queries, saving, and
building a layer from an array."""

from __future__ import annotations

import ctypes
import math
import os
from typing import Any, Callable, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _library as C
from ._arrays import real_array, whole_codes
from .cells import cells_of, fractional_cells, inverse_geotransform, positions_of
from .errors import ClosedLayerError, TessellaError

PathLike = Union[str, bytes, "os.PathLike[str]"]
_DEFAULT_TRANSFORM = (0.0, 1.0, 0.0, 0.0, 0.0, 1.0)


def _transform_argument(geotransform):
    terms = _DEFAULT_TRANSFORM if geotransform is None else tuple(float(t) for t in geotransform)
    if len(terms) != 6:
        raise ValueError("a geotransform has 6 terms, not %d" % len(terms))
    return (ctypes.c_double * 6)(*terms)


def _size_argument(count, what):
    if count > 0x7FFFFFFF:
        raise ValueError("%s of %d cells is more than the engine takes" % (what, count))
    return count


class Layer:
    """One engine layer. Close it (or use it as a context manager) to release
    its grids at once; a closed layer raises ClosedLayerError."""

    def __init__(self, handle: Optional[int], has_values: bool, name: str) -> None:
        self._handle = handle
        self._has_values = has_values
        self._name = name

    # ---- lifetime -------------------------------------------------------
    def close(self) -> None:
        """Releases the layer's grids; further calls raise ClosedLayerError."""
        handle, self._handle = self._handle, None
        if handle:
            C.lib.LayerDispose(handle)

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return self._handle is None

    def __enter__(self) -> "Layer":
        self._live()
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        if self.closed:
            return "<tessella.Layer %s (closed)>" % self._name
        return "<tessella.Layer %s %dx%d>" % (self._name, self.shape[1], self.shape[0])

    def _live(self):
        if self._handle is None:
            raise ClosedLayerError("the layer %s is closed" % self._name)
        return self._handle

    @property
    def handle(self) -> int:
        """The LayerHandle pointer, for calls of the C interface not wrapped here."""
        return self._live()

    # ---- description ----------------------------------------------------
    @property
    def shape(self) -> Tuple[int, int]:
        """(rows, columns), as numpy gives a grid's shape."""
        width, height = ctypes.c_int32(), ctypes.c_int32()
        C.lib.GetLayerSize(self._live(), ctypes.byref(width), ctypes.byref(height))
        return (height.value, width.value)

    @property
    def nodata(self) -> float:
        """The layer's no-data value (float32); settable."""
        return C.lib.LayerGetNoData(self._live())

    @nodata.setter
    def nodata(self, value: float) -> None:
        C.lib.LayerSetNoData(self._live(), float(value))

    @property
    def engine_nodata(self) -> float:
        """The engine layer's no-data value: the file's as float32, -1e10 for
        an opened file that declares none, -128 for a built layer."""
        return C.lib.LayerGetNoData(self._live())

    @property
    def geotransform(self) -> Tuple[float, ...]:
        """GDAL's six terms: x0, column step, row rotation, y0, column rotation, row step."""
        terms = (ctypes.c_double * 6)()
        C.lib.GetLayerAffineTransform(self._live(), terms)
        return tuple(terms)

    @geotransform.setter
    def geotransform(self, terms: Sequence[float]) -> None:
        C.lib.SetLayerAffineTransform(self._live(), _transform_argument(terms))

    @property
    def crs_wkt(self) -> str:
        """The coordinate system as WKT, empty when there is none."""
        handle = self._live()
        buffer = ctypes.create_string_buffer(C.lib.GetLayerProjectionLength(handle))
        C.lib.GetLayerProjection(handle, buffer)
        return buffer.value.decode("utf-8", "replace")

    @property
    def has_values(self) -> bool:
        """False for a classified layer and a bins-only build: bins, no values."""
        self._live()
        return self._has_values

    # ---- statistics -----------------------------------------------------
    def _range(self):
        low, high = ctypes.c_float(), ctypes.c_float()
        C.lib.GetLayerValueRange(self._live(), ctypes.byref(low), ctypes.byref(high))
        return low.value, high.value

    @property
    def min(self) -> float:
        """Smallest valid value of the last statistics pass (0 when none)."""
        return self._range()[0]

    @property
    def max(self) -> float:
        """Largest valid value of the last statistics pass (0 when none)."""
        return self._range()[1]

    @property
    def distribution(self) -> np.ndarray:
        """128 float32 fractions of the fullest histogram bin."""
        out = np.zeros(128, dtype=np.float32)
        C.lib.GetLayerDistribution(self._live(), out.ctypes.data_as(C.c_float_p))
        return out

    @property
    def histogram(self) -> np.ndarray:
        """128 counts of the valid values in equal bins between min and max.

        The engine hands out only the distribution, so the counts are derived
        from the values with the statistics pass's own float32 binning, and
        checked against the distribution. When they cannot match it (the
        values or no-data value changed since the last statistics pass, or
        that pass counted inside a mask), TessellaError is raised rather than
        counts the engine never had."""
        counts = np.zeros(128, dtype=np.int64)
        if self._has_values:
            low, high = (np.float32(v) for v in self._range())
            values = self.values.ravel()
            valid = values[C.valid_cells(values, C.lib.LayerGetNoData(self._live()))]
            with np.errstate(all="ignore"):
                t = ((valid - low) * np.float32(128)) / (high - low)
            bins = np.zeros(t.shape, dtype=np.int64)
            finite = np.isfinite(t)
            bins[finite] = np.clip(np.floor(t[finite]), 0, 127).astype(np.int64)
            counts = np.bincount(bins, minlength=128).astype(np.int64)
        fullest = counts.max()
        expected = (counts.astype(np.float32) / np.float32(fullest) if fullest > 0
                    else np.zeros(128, dtype=np.float32))
        if not np.array_equal(expected, self.distribution):
            raise TessellaError(
                "the histogram of %s cannot be derived: its values, no-data value or mask "
                "changed since the last statistics pass" % self._name)
        return counts

    @property
    def is_categorical(self) -> bool:
        """Every valid value is a whole number, so the values are class codes
        (decided when the layer was opened)."""
        return bool(C.lib.LayerIsCategorical(self._live()))

    def categories(self) -> List[int]:
        """The class codes 0..999 that some valid value truncates to."""
        flags = np.zeros(1000, dtype=np.uint16)
        C.lib.LayerGetCategories(self._live(), flags.ctypes.data_as(C.c_uint16_p))
        return np.flatnonzero(flags).tolist()

    # ---- whole grids ----------------------------------------------------
    @property
    def values(self) -> np.ndarray:
        """A new float32 array of the value grid, shape (rows, columns)."""
        return self.read_values()

    @property
    def bins(self) -> np.ndarray:
        """A new uint8 array of the bin grid (class codes), shape (rows, columns)."""
        return self.read_bins()

    def read_values(self, out: Optional[np.ndarray] = None) -> np.ndarray:
        """The value grid copied into out (a C-contiguous float32 array of the
        layer's shape) or into a new array; returns the array."""
        handle = self._live()
        if not self._has_values:
            raise TessellaError("%s has bins only, no values" % self._name)
        grid = self._destination(out, np.float32)
        if grid.size:
            C.lib.LayerGetFloatGrid(handle, grid.ctypes.data)
        return grid

    def read_bins(self, out: Optional[np.ndarray] = None) -> np.ndarray:
        """The bin grid copied into out (a C-contiguous uint8 array of the
        layer's shape) or into a new array; returns the array."""
        handle = self._live()
        grid = self._destination(out, np.uint8)
        if grid.size:
            C.lib.LayerGetByteGrid(handle, grid.ctypes.data)
        return grid

    def _destination(self, out: Optional[np.ndarray], dtype: Any) -> np.ndarray:
        shape = self.shape
        if out is None:
            # np.empty: numpy backs large arrays with huge pages, np.zeros does not;
            # the copy writes every entry.
            return np.empty(shape, dtype=dtype)
        if (not isinstance(out, np.ndarray) or out.dtype != dtype or out.shape != shape
                or not out.flags.c_contiguous or not out.flags.writeable):
            raise ValueError("out must be a writeable C-contiguous %s array of shape %s"
                             % (np.dtype(dtype).name, shape))
        return out

    # ---- editing --------------------------------------------------------
    def mark_classified(self) -> None:
        """Bins from the values: 0 for missing, else the low 8 bits of the
        value truncated toward zero."""
        C.lib.LayerMarkClassifiedData(self._live())

    def normalize(self) -> None:
        """Rescales the values to 0..1 in place; the statistics stay those of
        the last pass."""
        if not self._has_values:
            raise TessellaError("%s has bins only, no values to rescale" % self._name)
        C.lib.LayerFloatNormalize(self._live())

    # ---- queries --------------------------------------------------------
    def cell_of(self, x: float, y: float) -> Optional[Tuple[int, int]]:
        """(column, row) of the cell that holds the map position, or None
        when the geotransform cannot be inverted. The cell is floor of GDAL's
        inverse geotransform, as `tessella query` and gdallocationinfo find
        it: a position on a cell edge lies in the cell right of or below it."""
        try:
            return cells_of(self.geotransform, x, y)
        except ValueError:
            return None

    def index(self, x: Any, y: Any, op: Callable[[float], Any] = math.floor) -> Tuple[Any, Any]:
        """(row, column) of the cell holding each map position: floor of
        GDAL's inverse geotransform, as gdallocationinfo and `tessella query`
        find it (a position on an edge lies in the cell right of or below
        it). Scalars give ints, arrays give int64 arrays; positions outside
        give cells outside the grid. op other than math.floor (round, ceil)
        is applied to the fractional cell instead."""
        if op is math.floor:
            columns, rows = cells_of(self.geotransform, x, y)
            return rows, columns
        column, row = fractional_cells(inverse_geotransform(self.geotransform), x, y)
        if isinstance(column, float):
            return int(op(row)), int(op(column))
        vop = np.vectorize(op, otypes=[np.int64])
        return vop(row), vop(column)

    def xy(self, row: Any, col: Any, offset: str = "center") -> Tuple[Any, Any]:
        """The map position of cells (row, column): their centres, or a
        corner with offset "ul", "ur", "ll", "lr"; scalars or arrays."""
        return positions_of(self.geotransform, row, col, offset)

    def _cell(self, x, y):
        """(column, row) of the position when it lies inside the grid, else
        None (LayerGetPointClassXY reads without a range check of its own)."""
        cell = self.cell_of(x, y)
        if cell is None:
            return None
        rows, columns = Layer.shape.fget(self)  # type: ignore[attr-defined]  # the engine's size
        if not (0 <= cell[0] < columns and 0 <= cell[1] < rows):
            return None
        return cell

    def value_at(self, x: float, y: float) -> float:
        """The value at a map position: NaN outside the grid or for a missing value."""
        handle = self._live()
        cell = self._cell(x, y)
        if cell is None:
            return math.nan
        return C.lib.LayerGetPointDataXY(handle, cell[0], cell[1])

    def class_at(self, x: float, y: float) -> int:
        """The class in the bins at a map position: 0 outside, without bins, and for 255."""
        handle = self._live()
        cell = self._cell(x, y)
        if cell is None:
            return 0
        return C.lib.LayerGetPointClassXY(handle, cell[0], cell[1])

    def to_wgs84(self, x: float, y: float) -> Tuple[float, float]:
        """(longitude, latitude) of a position in the layer's system."""
        from .coordinates import to_wgs84

        return to_wgs84(x, y, self.crs_wkt)

    def from_wgs84(self, longitude: float, latitude: float) -> Tuple[float, float]:
        """The position in the layer's system of a longitude and latitude."""
        from .coordinates import from_wgs84

        return from_wgs84(longitude, latitude, self.crs_wkt)

    # ---- saving ---------------------------------------------------------
    def save(self, path: PathLike, as_float: bool = True) -> None:
        """A single-band GeoTIFF: Float32 values, or the Byte image of the bins.
        An earlier file at path is replaced only by a complete one."""
        if not C.lib.SaveLayer(self._live(), C.encode(path), 1 if as_float else 0):
            C.fail("cannot save %s to '%s'" % (self._name, str(path)))

    def save_fast(self, path: PathLike) -> None:
        """The value grid in the engine's own format (.rlg)."""
        handle = self._live()
        if not self._has_values:
            raise TessellaError("%s has bins only; the engine's own format holds values"
                                % self._name)
        C.lib.LayerSaveFast(handle, C.encode(path))
        reason = C.last_failure()
        if reason:
            raise TessellaError(reason)


def _opened(handle, path, has_values, fallback):
    shown = os.fsdecode(path)
    if not handle:
        C.fail(fallback % shown)
    return Layer(handle, has_values, "'%s'" % shown)


def open(path: PathLike, band: int = 1) -> Layer:
    """A data layer: values, statistics and (empty) bins from band `band`
    (from 1) of any raster GDAL reads, its mask's invalid cells missing, or
    from an .rlg or an .flt grid (band 1)."""
    return _opened(C.lib.OpenDataLayerBand(C.encode(path), band), path, True,
                   "cannot open '%s'")


def open_classified(path: PathLike, band: int = 1) -> Layer:
    """A classified layer: the class codes of band `band` straight into the bins."""
    return _opened(C.lib.OpenClassifiedLayerBand(C.encode(path), band), path,
                   False, "cannot open '%s'")


def _new_handle():
    before = C.last_failure()
    handle = C.lib.LayerCreateCombination()
    if not handle:
        C.fail_since(before, "cannot make a layer")
    return handle


def _check_built(handle, rows, columns):
    width, height = ctypes.c_int32(), ctypes.c_int32()
    C.lib.GetLayerSize(handle, ctypes.byref(width), ctypes.byref(height))
    if (height.value, width.value) != (rows, columns):
        C.lib.LayerDispose(handle)
        raise TessellaError("cannot make a layer of %d x %d cells" % (columns, rows))


def from_array(values: Any, geotransform: Optional[Sequence[float]] = None,
               crs_wkt: Optional[str] = None, nodata: Optional[float] = None,
               normalise: bool = False) -> Layer:
    """A new layer holding a copy of a 2-D array of values (as float32).

    nodata defaults to the engine's -128 for a built layer; NaN and -9999
    cells are missing whatever it is. The statistics are computed (inside
    the mask when a data mask applies); normalise rescales to 0..1 first."""
    grid = np.ascontiguousarray(real_array(values, "a layer"), dtype=np.float32)
    if grid.ndim != 2:
        raise ValueError("a layer is built from a 2-D array, not %d-D" % grid.ndim)
    rows, columns = grid.shape
    _size_argument(rows, "a grid"), _size_argument(columns, "a grid")
    transform = _transform_argument(geotransform)
    handle = _new_handle()
    C.lib.LayerStartBuild(handle, C.encode(crs_wkt), transform, columns, rows)
    _check_built(handle, rows, columns)
    base, stride = grid.ctypes.data, grid.strides[0]
    for row in range(rows):
        C.lib.LayerSetRow(handle, row, base + row * stride)
    if nodata is not None:
        C.lib.LayerSetNoData(handle, float(nodata))
    C.lib.LayerCompleteAndNormalize(handle, 1 if normalise else 0)
    return Layer(handle, True, "built from an array")


def from_bins(bins: Any, geotransform: Optional[Sequence[float]] = None,
              crs_wkt: Optional[str] = None) -> Layer:
    """A new bins-only layer holding a copy of a 2-D array of class codes
    (whole numbers 0..255, kept as uint8)."""
    grid = whole_codes(real_array(bins, "a layer's bins"), "a layer's bins")
    if grid.ndim != 2:
        raise ValueError("a layer is built from a 2-D array, not %d-D" % grid.ndim)
    if grid.dtype != np.uint8:
        if grid.size and (grid.min() < 0 or grid.max() > 255):
            raise ValueError("class codes lie in 0..255")
        grid = grid.astype(np.uint8)
    grid = np.ascontiguousarray(grid)
    rows, columns = grid.shape
    transform = _transform_argument(geotransform)
    handle = _new_handle()
    C.lib.LayerRecreateBin(handle, C.encode(crs_wkt), transform, columns, rows)
    _check_built(handle, rows, columns)
    base, stride = grid.ctypes.data, grid.strides[0]
    for row in range(rows):
        C.lib.LayerSetBinRow(handle, row, base + row * stride)
    return Layer(handle, False, "built from bins")
