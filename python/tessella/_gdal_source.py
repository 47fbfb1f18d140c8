"""What a raster file says and holds, read through GDAL's own Python binding
(python3-gdal): sizes, data types, georeferencing, no-data values, scales,
descriptions, colour tables, masks, and windows of cells in the file's data
type. GDAL's reading is the reference the engine is held to, so reading
through it gives every value as the file has it, whatever its type."""

from __future__ import annotations

import contextlib
import errno
import os
from typing import Dict, Iterator, List, Optional, Sequence, Tuple

import numpy as np

from .errors import TessellaError


def _gdal():
    from osgeo import gdal

    return gdal


@contextlib.contextmanager
def quiet() -> Iterator[None]:
    """GDAL's messages are kept from the console for the block; the last
    one is what last_message() gives."""
    gdal = _gdal()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    gdal.ErrorReset()
    try:
        yield
    finally:
        gdal.PopErrorHandler()


def last_message() -> str:
    return (_gdal().GetLastErrorMsg() or "").strip()


def decoding_threads() -> str:
    """Threads for decoding compressed blocks: GDAL_NUM_THREADS as the host
    set it, else one per core (the engine's own rule)."""
    configured = _gdal().GetConfigOption("GDAL_NUM_THREADS")
    return configured if configured else "ALL_CPUS"


def open_raster(path: str):
    """The GDAL dataset of path, read-only; TessellaError with GDAL's reason."""
    gdal = _gdal()
    with quiet():
        dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY,
                              open_options=["NUM_THREADS=" + decoding_threads()])
        if dataset is None:
            dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
        reason = last_message()
    if dataset is None:
        if not reason and not path.startswith("/vsi") and not os.path.exists(path):
            reason = os.strerror(errno.ENOENT)
        raise TessellaError("cannot open '%s': %s" % (path, reason or "GDAL reads no raster there"))
    if dataset.RasterCount == 0:
        raise TessellaError("cannot open '%s': it holds no raster band" % path)
    return dataset


def numpy_type(gdal_type: int) -> np.dtype:
    from osgeo import gdal_array

    code = gdal_array.GDALTypeCodeToNumericTypeCode(gdal_type)
    if code is None:
        raise TessellaError("GDAL's data type %s has no numpy type"
                            % _gdal().GetDataTypeName(gdal_type))
    return np.dtype(code)


class GdalSource:
    """One opened raster: its facts, read once, and reads of its cells."""

    def __init__(self, path: str):
        self.path = path
        self.dataset = open_raster(path)
        d = self.dataset
        self.width, self.height, self.count = d.RasterXSize, d.RasterYSize, d.RasterCount
        bands = [d.GetRasterBand(i + 1) for i in range(self.count)]
        self.dtypes: Tuple[np.dtype, ...] = tuple(numpy_type(b.DataType) for b in bands)
        self.geotransform: Tuple[float, ...] = tuple(d.GetGeoTransform() or
                                                     (0.0, 1.0, 0.0, 0.0, 0.0, 1.0))
        self.crs_wkt: str = d.GetProjection() or ""
        self.nodatavals: Tuple[Optional[float], ...] = tuple(b.GetNoDataValue() for b in bands)
        self.scales = tuple(_or(b.GetScale(), 1.0) for b in bands)
        self.offsets = tuple(_or(b.GetOffset(), 0.0) for b in bands)
        self.descriptions = tuple(b.GetDescription() or None for b in bands)
        self.mask_flags = tuple(b.GetMaskFlags() for b in bands)
        self.driver = d.GetDriver().ShortName

    def close(self) -> None:
        self.dataset = None

    def colormap(self, band: int) -> Dict[int, Tuple[int, int, int, int]]:
        table = self.dataset.GetRasterBand(band).GetColorTable()
        if table is None:
            raise ValueError("band %d of '%s' has no colour table" % (band, self.path))
        return {i: tuple(table.GetColorEntry(i)) for i in range(table.GetCount())}

    def read(self, bands: Sequence[int], window: Tuple[float, float, float, float],
             size: Tuple[int, int], out: np.ndarray) -> None:
        """The cells of window (col_off, row_off, width, height, fractions
        allowed) of bands into out (len(bands), rows, columns), converted by
        GDAL to out's data type."""
        self._into(list(bands), window, size, out, mask=False)

    def read_masks(self, bands: Sequence[int], window, size, out: np.ndarray) -> None:
        """GDAL's mask of each band (0 = invalid, 255 = valid) into out."""
        self._into(list(bands), window, size, out, mask=True)

    def _into(self, bands: List[int], window, size, out: np.ndarray, mask: bool) -> None:
        columns, rows = size
        col_off, row_off, width, height = window
        with quiet():
            for i, band in enumerate(bands):
                source = self.dataset.GetRasterBand(band)
                if mask:
                    source = source.GetMaskBand()
                got = source.ReadAsArray(col_off, row_off, width, height, buf_xsize=columns,
                                         buf_ysize=rows, buf_obj=out[i])
                if got is None:
                    raise TessellaError("cannot read band %d of '%s': %s" % (
                        band, self.path, last_message() or "GDAL gave no cells"))


def _or(value, fallback):
    return fallback if value is None else value
