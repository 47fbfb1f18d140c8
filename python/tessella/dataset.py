"""Datasets shaped like rasterio's: `tessella.open(path, band=1)`.

A Dataset is a Layer too: the engine's calls (statistics, bins, masks,
pictures, queries at map positions) work on it as on any layer. The engine
layer behind them is opened on first use, so opening a file to read its
values, metadata or windows never pays for a statistics pass.

Reads (`read`, `read_masks`, `sample`, `__array__`, `to_xarray`) go through
GDAL's own Python binding and give the cells in the file's data type, as
rasterio and GDAL give them. The engine's value grid (`values`,
`read_values`) is float32: Float64 values are rounded to the nearest float32
there, and integers beyond 2^24 to the nearest multiple of their power of two.
"""

from __future__ import annotations

import math
import numbers
import os
from typing import (Any, Dict, Iterable, Iterator, List, NamedTuple, Optional, Sequence,
                    Tuple, Union, cast)

import numpy as np

from . import _library as C
from ._engine_source import EngineSource
from ._gdal_source import GdalSource
from .cells import positions_of
from .errors import ClosedLayerError, TessellaError
from .layer import Layer
from .windows import Window, as_window, frame_in, from_bounds

Bands = Union[None, int, Sequence[int]]
WindowLike = Union[None, Window, Tuple[Tuple[int, int], Tuple[int, int]]]


class BoundingBox(NamedTuple):
    """The map extent: left, bottom, right, top (rasterio's order)."""

    left: float
    bottom: float
    right: float
    top: float


def checked_path(path: Union[str, bytes, os.PathLike]) -> str:
    """The path as text; ValueError for a NUL byte, TypeError for no path."""
    text = os.fsdecode(os.fspath(path))
    if "\0" in text:
        raise ValueError("a path cannot hold a NUL byte: %r" % text)
    return text


class Dataset(Layer):
    """One raster file opened for reading, with rasterio's names.

    Use it as a context manager, or close() it; any call on a closed dataset
    raises ClosedLayerError. `band` is the band the engine's calls (values,
    statistics, value_at, class_at) use; `read` reads any band."""

    band: int
    _closed: bool

    def __init__(self, path: Union[str, os.PathLike], band: int = 1) -> None:
        self.name = checked_path(path)
        if isinstance(band, bool) or not isinstance(band, numbers.Integral):
            raise TypeError("band is a whole number, not %r" % (band,))
        self._source: Any = None
        self._nodata_set: Optional[float] = None
        self._closed = False
        super().__init__(None, True, "'%s'" % self.name)
        try:
            self._source = GdalSource(self.name)
        except TessellaError:
            self._handle = self._open_engine_layer(1)  # the engine's own format: one band
            self._source = EngineSource(self.name, self._handle)
        try:
            self.band = self._check_band(int(band))
        except IndexError:
            self.close()
            raise

    # ---- lifetime -------------------------------------------------------
    def close(self) -> None:
        """Releases the file and the engine layer; further calls raise
        ClosedLayerError. Closing twice does nothing."""
        self._closed = True
        if self._source is not None:
            self._source.close()
            self._source = None
        super().close()

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return self._closed

    @property
    def has_values(self) -> bool:
        """Always true: a dataset opens a value layer."""
        self._src()
        return True

    def __enter__(self) -> "Dataset":
        self._src()
        return self

    def __repr__(self) -> str:
        state = "closed" if self._closed else "%dx%dx%d" % (self.count, self.height, self.width)
        return "<tessella.Dataset '%s' %s>" % (self.name, state)

    def _src(self):
        if self._closed or self._source is None:
            raise ClosedLayerError("the dataset '%s' is closed" % self.name)
        return self._source

    def _live(self):
        """The engine layer of the chosen band, opened (with its statistics
        pass) on first use."""
        self._src()
        if self._handle is None:
            self._handle = self._open_engine_layer(self.band)
            if self._nodata_set is not None:
                C.lib.LayerSetNoData(self._handle, self._nodata_set)
        return self._handle

    def _open_engine_layer(self, band: int) -> int:
        # The engine reads the band with its own mask, as every other reader does.
        handle = C.lib.OpenDataLayerBand(C.encode(self.name), band)
        if not handle:
            C.fail("cannot open '%s'" % self.name)
        return handle

    # ---- what the file says ---------------------------------------------
    @property
    def width(self) -> int:
        """The number of columns."""
        return self._src().width

    @property
    def height(self) -> int:
        """The number of rows."""
        return self._src().height

    @property
    def shape(self) -> Tuple[int, int]:
        """(rows, columns)."""
        source = self._src()
        return (source.height, source.width)

    @property
    def count(self) -> int:
        """The number of bands."""
        return self._src().count

    @property
    def indexes(self) -> Tuple[int, ...]:
        """The band numbers, from 1."""
        return tuple(range(1, self.count + 1))

    @property
    def dtypes(self) -> Tuple[str, ...]:
        """The data type of each band, as numpy names it ("uint16", "float64"),
        and "complex_int16" or "complex_int32" for complex integers (numpy has
        none: their cells are read as complex64 and complex128)."""
        return self._src().type_names

    @property
    def dtype(self) -> np.dtype:
        """The numpy data type the chosen band's cells are read as: the file's
        own, or for complex integers the complex floats that hold them."""
        return self._src().dtypes[self.band - 1]

    @property
    def driver(self) -> str:
        """GDAL's short name of the format ("GTiff"), "tessella" for the engine's own."""
        return self._src().driver

    @property
    def geotransform(self) -> Tuple[float, ...]:
        """GDAL's six terms: x0, column step, row rotation, y0, column rotation, row step."""
        if self._handle is not None:
            return super().geotransform
        return tuple(self._src().geotransform)

    @geotransform.setter
    def geotransform(self, terms: Sequence[float]) -> None:
        Layer.geotransform.fset(self, terms)  # type: ignore[attr-defined]  # the layer's setter

    @property
    def transform(self) -> Any:
        """The geotransform as an affine.Affine (rasterio's transform)."""
        from affine import Affine

        return Affine.from_gdal(*self.geotransform)

    @property
    def crs_wkt(self) -> str:
        """The coordinate system as WKT, empty when the file has none."""
        if self._handle is not None:
            return super().crs_wkt
        return self._src().crs_wkt

    @property
    def crs(self) -> Any:
        """The coordinate system as a pyproj.CRS, or None when the file has none."""
        wkt = self.crs_wkt
        if not wkt:
            return None
        from pyproj import CRS

        return CRS.from_wkt(wkt)

    @property
    def bounds(self) -> BoundingBox:
        """The extent (left, bottom, right, top); for a rotated grid the
        smallest box around its corners."""
        c0, a, b, f0, d, e = self.geotransform
        width, height = self.width, self.height
        if b == 0 and d == 0:
            return BoundingBox(c0, f0 + e * height, c0 + a * width, f0)
        xs, ys = positions_of(self.geotransform, [0, 0, height, height], [0, width, width, 0],
                              offset="ul")
        return BoundingBox(float(xs.min()), float(ys.min()), float(xs.max()), float(ys.max()))

    @property
    def res(self) -> Tuple[float, float]:
        """(x, y) cell size, positive."""
        c0, a, b, f0, d, e = self.geotransform
        if b == 0 and d == 0:
            return (abs(a), abs(e))
        return (math.hypot(a, d), math.hypot(b, e))

    @property  # type: ignore[override]  # the file's value, None when it declares none
    def nodata(self) -> Optional[float]:
        """The chosen band's no-data value as the file declares it, None when
        it declares none. Setting it sets the engine layer's no-data value."""
        self._src()
        if self._nodata_set is not None:
            return self._nodata_set
        return self._src().nodatavals[self.band - 1]

    @nodata.setter
    def nodata(self, value: float) -> None:
        C.lib.LayerSetNoData(self._live(), float(value))
        self._nodata_set = float(np.float32(value))

    @property
    def nodatavals(self) -> Tuple[Optional[float], ...]:
        """Each band's no-data value, None where a band declares none."""
        return tuple(self._src().nodatavals)

    @property
    def scales(self) -> Tuple[float, ...]:
        """Each band's scale (1 when none): physical value = raw × scale + offset."""
        return tuple(self._src().scales)

    @property
    def offsets(self) -> Tuple[float, ...]:
        """Each band's offset (0 when none)."""
        return tuple(self._src().offsets)

    @property
    def descriptions(self) -> Tuple[Optional[str], ...]:
        """Each band's description, None when it has none."""
        return tuple(self._src().descriptions)

    @property
    def meta(self) -> Dict[str, Any]:
        """What rasterio's meta holds: driver, dtype (of the chosen band),
        nodata, width, height, count, crs, transform. tessella.save takes it
        as keyword arguments (save(path, array, **dataset.meta))."""
        return {"driver": self.driver, "dtype": self.dtypes[self.band - 1], "nodata": self.nodata,
                "width": self.width, "height": self.height, "count": self.count,
                "crs": self.crs, "transform": self.transform}

    profile = meta

    def float32_changes(self, band: Optional[int] = None) -> Tuple[int, float]:
        """(cells, largest change): how many valid cells of the band (the
        chosen one by default) the engine's float32 layer holds as another
        value, and the largest difference. (0, 0.0) for the types float32
        holds whole: 8- and 16-bit integers and Float32. Reads the band."""
        source = self._src()
        chosen = self._check_band(self.band if band is None else band)
        dtype = source.dtypes[chosen - 1]
        if dtype.kind not in "iuf" or np.can_cast(dtype, np.float32, "safe"):
            return 0, 0.0
        cells = cast(np.ma.MaskedArray, self.read(chosen, masked=True))
        valid = cells.compressed()
        if dtype.kind == "f":
            valid = valid[np.isfinite(valid)]
        with np.errstate(all="ignore"):
            held = valid.astype(np.float32).astype(np.float64)
            change = np.abs(held - valid.astype(np.float64))
            if dtype.kind in "iu":  # float64 is not exact past 2^53: compare as integers
                change[(held.astype(dtype) != valid) & (change == 0)] = 1.0
        changed = change != 0
        return int(changed.sum()), float(change.max()) if changed.any() else 0.0

    def colormap(self, band: int = 1) -> Dict[int, Tuple[int, int, int, int]]:
        """The band's colour table as {value: (red, green, blue, alpha)};
        ValueError when it has none."""
        return self._src().colormap(self._check_band(band))

    # ---- cells and positions --------------------------------------------
    def window(self, left: float, bottom: float, right: float, top: float) -> Window:
        """The window the map bounds cover (fractional offsets and sizes)."""
        return from_bounds(left, bottom, right, top, self.geotransform)

    def window_transform(self, window: WindowLike) -> Any:
        """The affine transform of a window's first cell."""
        col_off, row_off, _, _ = as_window(window)
        return self.transform * self.transform.translation(col_off, row_off)

    # ---- reading ----------------------------------------------------------
    def read(self, band: Bands = None, window: WindowLike = None, masked: bool = False,
             out: Optional[np.ndarray] = None, *, indexes: Bands = None,
             out_dtype: Any = None) -> np.ndarray:
        """Cells of the file in its own data type, as rasterio's read gives them.

        band (or indexes): None for every band (an array of (bands, rows,
        columns)), a number for one band (rows, columns), a list for those
        bands (3-D). window: a Window or ((row_start, row_stop), (col_start,
        col_stop)); it must lie inside the raster (ValueError otherwise).
        masked: a numpy.ma.MaskedArray whose mask is the file's own (its
        mask band, alpha band or no-data cells, as GDAL's mask gives them).
        out: an array of the result's shape to fill (its data type is the
        one read into); out_dtype: the data type of a new result. Bands of
        different types are read in the smallest type holding them all."""
        source = self._src()
        chosen, single = self._chosen_bands(indexes if band is None else band)
        frame, size = self._frame(window)
        if out is not None and not isinstance(out, np.ndarray):
            raise ValueError("out is a numpy array, not %s" % type(out).__name__)
        dtype = out.dtype if out is not None else np.dtype(
            out_dtype if out_dtype is not None else np.result_type(
                *[source.dtypes[b - 1] for b in chosen]))
        if dtype.kind not in "iufc":
            raise ValueError("cells are read as numbers, not as %s" % dtype)
        if dtype == np.int8 and any(source.dtypes[b - 1] != np.int8 for b in chosen):
            # GDAL fills an int8 array through its unsigned Byte type.
            raise ValueError("int8 cells are read only from int8 bands; read as int16")
        shape = (len(chosen), size[1], size[0])
        data = self._read_destination(out, shape, single, dtype)
        source.read(chosen, frame, size, data)
        if masked:
            marks = np.empty(shape, dtype=np.uint8)
            source.read_masks(chosen, frame, size, marks)
            result: np.ma.MaskedArray = np.ma.MaskedArray(data, mask=marks == 0, copy=False)
            fill = self._src().nodatavals[chosen[0] - 1]
            if fill is not None and _holds(dtype, fill):
                result.fill_value = fill  # as rasterio sets it
            return result[0] if single else result
        if out is not None:
            return out
        return data[0] if single else data

    def read_masks(self, band: Bands = None, window: WindowLike = None) -> np.ndarray:
        """GDAL's mask of the bands: 0 where a cell is invalid, 255 where valid."""
        source = self._src()
        chosen, single = self._chosen_bands(band)
        frame, size = self._frame(window)
        marks = np.empty((len(chosen), size[1], size[0]), dtype=np.uint8)
        source.read_masks(chosen, frame, size, marks)
        return marks[0] if single else marks

    def sample(self, xy: Iterable[Sequence[float]], indexes: Bands = None,
               masked: bool = False) -> Iterator[np.ndarray]:
        """For each (x, y), an array of the bands' values at its cell (the
        cell index() gives), in the file's data type; a position outside
        the raster gives the no-data value (0 when there is none), masked
        when masked is true, as rasterio's sample does."""
        chosen, _ = self._chosen_bands(indexes)
        points = np.asarray(list(xy) if not isinstance(xy, np.ndarray) else xy, dtype=np.float64)
        if points.size == 0:
            return iter(())
        if points.ndim != 2 or points.shape[1] < 2:
            raise ValueError("sample takes (x, y) pairs")
        rows, columns = self.index(points[:, 0], points[:, 1])
        return self._samples(chosen, rows, columns, masked)

    def _samples(self, chosen, rows, columns, masked):
        source = self._src()
        dtype = np.result_type(*[source.dtypes[b - 1] for b in chosen])
        fill = np.full(len(chosen), source.nodatavals[chosen[0] - 1] or 0, dtype=dtype)
        if masked:
            flags = [not (source.mask_flags[b - 1] & 0x01) for b in chosen]  # GMF_ALL_VALID
            fill = np.ma.array(fill, mask=flags)
        for row, column in zip(rows.tolist(), columns.tolist()):
            if not (0 <= row < self.height and 0 <= column < self.width):
                yield fill.copy()
                continue
            cell = self.read(list(chosen), window=Window(column, row, 1, 1), masked=masked)
            yield cell[:, 0, 0]

    def __array__(self, dtype: Any = None, copy: Optional[bool] = None) -> np.ndarray:
        """The chosen band, read straight into an array of dtype (GDAL converts
        while reading, so no second copy is made)."""
        return self.read(self.band, out_dtype=dtype)

    def to_xarray(self, band: Bands = None, masked: bool = False) -> Any:
        """An xarray.DataArray of the chosen band (dims y, x), or of the bands
        given (a list: dims band, y, x) with the cells' centres as coordinates and the coordinate
        system, transform and no-data value in its attributes. masked gives
        floats with NaN where the file's mask marks a cell invalid."""
        try:
            import xarray
        except ImportError:
            raise ImportError("to_xarray needs xarray (Debian's python3-xarray)") from None
        c0, a, b, f0, d, e = self.geotransform
        if b != 0 or d != 0:
            raise ValueError("a rotated grid has no x and y coordinates of its own")
        chosen, single = self._chosen_bands(self.band if band is None else band)
        data = self.read(chosen, masked=masked)
        if masked:
            wider = data.astype(np.result_type(data.dtype, np.float32))
            data = cast(np.ma.MaskedArray, wider).filled(np.nan)
        x = c0 + (np.arange(self.width) + 0.5) * a
        y = f0 + (np.arange(self.height) + 0.5) * e
        attrs = {"crs": self.crs_wkt, "transform": tuple(self.transform)[:6],
                 "nodata": self._src().nodatavals[chosen[0] - 1],
                 "scale_factor": self.scales[chosen[0] - 1],
                 "add_offset": self.offsets[chosen[0] - 1]}
        if single:
            return xarray.DataArray(data[0], dims=("y", "x"), coords={"y": y, "x": x},
                                    attrs=attrs, name=self.descriptions[chosen[0] - 1])
        return xarray.DataArray(data, dims=("band", "y", "x"),
                                coords={"band": list(chosen), "y": y, "x": x}, attrs=attrs)

    # ---- checks -----------------------------------------------------------
    def _check_band(self, band: int) -> int:
        if isinstance(band, bool) or not isinstance(band, numbers.Integral):
            raise TypeError("a band is a whole number, not %r" % (band,))
        count = self._src().count
        if not 1 <= band <= count:
            raise IndexError("band %d is out of range: '%s' has %d band%s"
                             % (band, self.name, count, "" if count == 1 else "s"))
        return int(band)

    def _chosen_bands(self, bands: Bands) -> Tuple[List[int], bool]:
        if bands is None:
            return list(self.indexes), False
        if isinstance(bands, numbers.Integral) and not isinstance(bands, bool):
            return [self._check_band(cast(int, bands))], True
        chosen = [self._check_band(b) for b in cast(Sequence[int], bands)]
        if not chosen:
            raise ValueError("no band to read")
        return chosen, False

    def _frame(self, window: WindowLike):
        """The window inside the raster, and the array's (columns, rows)."""
        if window is None:
            return (0, 0, self.width, self.height), (self.width, self.height)
        return frame_in(as_window(window), self.width, self.height, self.name)

    @staticmethod
    def _read_destination(out, shape, single, dtype):
        if out is None:
            return np.empty(shape, dtype=dtype)
        wanted = shape[1:] if single else shape
        if (not isinstance(out, np.ndarray) or out.shape != wanted or not out.flags.c_contiguous
                or not out.flags.writeable):
            raise ValueError("out must be a writeable C-contiguous array of shape %s" % (wanted,))
        return out.reshape(shape)


def _holds(dtype: np.dtype, value: float) -> bool:
    """Whether cells of dtype hold value exactly."""
    with np.errstate(all="ignore"):
        held = np.array([value]).astype(dtype)[0]
    # not a restatement: a user's value kept by a cast, NaN as NaN
    return bool(held == value) or (value != value and held != held)


def open(path: Union[str, os.PathLike], band: int = 1) -> Dataset:
    """Opens a raster for reading: any file GDAL reads, and the engine's own
    layer files. band (from 1) is the band the engine's calls use.

    Failures: TessellaError with the reason (no such file, not a raster),
    IndexError for a band the file lacks, ValueError for a path holding a
    NUL byte."""
    return Dataset(path, band)
