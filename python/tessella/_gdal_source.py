"""What a raster file says and holds, read through GDAL's own Python binding
(python3-gdal): sizes, data types, georeferencing, no-data values, scales,
descriptions, colour tables, masks, and windows of cells in the file's data
type. GDAL's reading is the reference the engine is held to, so reading
through it gives every value as the file has it, whatever its type."""

from __future__ import annotations

import contextlib
import errno
import os
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

import numpy as np

from .errors import TessellaError
from .windows import Frame, Size

# GDAL's Python objects (osgeo ships no type information).
GdalDataset = Any
GdalBand = Any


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


@contextlib.contextmanager
def direct_reads(wanted: bool) -> Iterator[None]:
    """GeoTIFF cells of uncompressed files read straight from the file into
    the array, past GDAL's block cache (GTIFF_DIRECT_IO, on this thread only,
    set for the opening and for the reads; GDAL falls back to its usual
    reading where the layout does not allow it): one copy fewer, about a
    third of the time on strips. Other drivers ignore it."""
    if not wanted:
        yield
        return
    gdal = _gdal()
    before = gdal.GetThreadLocalConfigOption("GTIFF_DIRECT_IO", None)
    gdal.SetThreadLocalConfigOption("GTIFF_DIRECT_IO", "YES")
    try:
        yield
    finally:
        gdal.SetThreadLocalConfigOption("GTIFF_DIRECT_IO", before)


def last_message() -> str:
    return (_gdal().GetLastErrorMsg() or "").strip()


def decoding_threads() -> str:
    """Threads for decoding compressed blocks: GDAL_NUM_THREADS as the host
    set it, else one per core (the engine's own rule)."""
    configured = _gdal().GetConfigOption("GDAL_NUM_THREADS")
    return configured if configured else "ALL_CPUS"


def open_raster(path: str, fast: bool = True) -> GdalDataset:
    """The GDAL dataset of path, read-only; TessellaError with GDAL's reason.
    fast: compressed blocks are decoded on several threads, and GeoTIFF
    cells read straight into the array."""
    gdal = _gdal()
    with quiet(), direct_reads(fast):  # GeoTIFF takes the choice when it opens
        dataset, reason = None, ""
        try:  # a host may have turned on GDAL's exceptions
            if fast:
                dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY,
                                      open_options=["NUM_THREADS=" + decoding_threads()])
            if dataset is None:
                dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
        except RuntimeError as error:
            reason = str(error)
        reason = reason or last_message()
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


def complex_integers() -> Dict[str, Tuple[int, np.dtype]]:
    """numpy has no complex integers: GDAL's CInt16 and CInt32 are named as
    rasterio names them, and read as the smallest complex floats that hold
    every value (GDAL's own choice for CInt32, complex64, would round)."""
    gdal = _gdal()
    return {"complex_int16": (gdal.GDT_CInt16, np.dtype(np.complex64)),
            "complex_int32": (gdal.GDT_CInt32, np.dtype(np.complex128))}


def band_type(band: GdalBand) -> np.dtype:
    """The numpy type the band's cells are read as; a Byte band marked
    SIGNEDBYTE holds int8."""
    if (band.DataType == _gdal().GDT_Byte and
            band.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") == "SIGNEDBYTE"):
        return np.dtype(np.int8)
    for gdal_type, read_as in complex_integers().values():
        if band.DataType == gdal_type:
            return read_as
    return numpy_type(band.DataType)


def band_type_name(band: GdalBand) -> str:
    """The name of the band's type: numpy's, or "complex_int16" and
    "complex_int32" for the complex integers numpy lacks."""
    for name, (gdal_type, _) in complex_integers().items():
        if band.DataType == gdal_type:
            return name
    return band_type(band).name


class GdalSource:
    """One opened raster: its facts, read once, and reads of its cells."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.dataset = open_raster(path)
        d = self.dataset
        self.width, self.height, self.count = d.RasterXSize, d.RasterYSize, d.RasterCount
        bands = [d.GetRasterBand(i + 1) for i in range(self.count)]
        self.dtypes: Tuple[np.dtype, ...] = tuple(band_type(b) for b in bands)
        self.type_names: Tuple[str, ...] = tuple(band_type_name(b) for b in bands)
        self.geotransform: Tuple[float, ...] = tuple(d.GetGeoTransform() or
                                                     (0.0, 1.0, 0.0, 0.0, 0.0, 1.0))
        self.crs_wkt: str = d.GetProjection() or ""
        self.nodatavals: Tuple[Optional[float], ...] = tuple(b.GetNoDataValue() for b in bands)
        self.scales = tuple(_or(b.GetScale(), 1.0) for b in bands)
        self.offsets = tuple(_or(b.GetOffset(), 0.0) for b in bands)
        self.descriptions = tuple(b.GetDescription() or None for b in bands)
        # not a restatement: the file's mask flags, as GDAL reports them
        self.mask_flags = tuple(b.GetMaskFlags() for b in bands)
        self.driver = d.GetDriver().ShortName
        self._unthreaded = None

    def close(self) -> None:
        self.dataset = None
        self._unthreaded = None

    def _dataset_for(self, window: Frame, size: Size) -> GdalDataset:
        """GDAL's threaded decoding and its direct GeoTIFF reads pick other
        cells than its plain reading for a window of fractional cells or of
        another resolution; such reads go through a second, plain opening."""
        col_off, row_off, width, height = window
        whole = all(float(t).is_integer() for t in window) and size == (width, height)
        if whole:
            return self.dataset
        if self._unthreaded is None:
            self._unthreaded = open_raster(self.path, fast=False)
        return self._unthreaded

    def colormap(self, band: int) -> Dict[int, Tuple[int, int, int, int]]:
        table = self.dataset.GetRasterBand(band).GetColorTable()
        if table is None:
            raise ValueError("band %d of '%s' has no colour table" % (band, self.path))
        return {i: _rgba(table.GetColorEntry(i)) for i in range(table.GetCount())}

    def read(self, bands: Sequence[int], window: Frame, size: Size, out: np.ndarray) -> None:
        """The cells of window (col_off, row_off, width, height, fractions
        allowed) of bands into out (len(bands), rows, columns), converted by
        GDAL to out's data type."""
        self._into(list(bands), window, size, out, mask=False)

    def read_masks(self, bands: Sequence[int], window: Frame, size: Size,
                   out: np.ndarray) -> None:
        """GDAL's mask of each band (0 = invalid, 255 = valid) into out."""
        self._into(list(bands), window, size, out, mask=True)

    def _into(self, bands: List[int], window: Frame, size: Size, out: np.ndarray,
              mask: bool) -> None:
        columns, rows = size
        col_off, row_off, width, height = window
        dataset = self._dataset_for(window, size)
        with quiet(), direct_reads(dataset is self.dataset and self.driver == "GTiff"):
            for i, band in enumerate(bands):
                source = dataset.GetRasterBand(band)
                if mask:
                    # not a restatement: GDAL's own mask, as a GDAL read gives it
                    source = source.GetMaskBand()
                try:  # a host may have turned on GDAL's exceptions
                    got = source.ReadAsArray(col_off, row_off, width, height, buf_xsize=columns,
                                             buf_ysize=rows, buf_obj=out[i])
                    reason = last_message()
                except RuntimeError as error:
                    got, reason = None, str(error)
                if got is None:
                    raise TessellaError("cannot read band %d of '%s': %s" % (
                        band, self.path, reason or "GDAL gave no cells"))


def _rgba(entry: Sequence[int]) -> Tuple[int, int, int, int]:
    red, green, blue, alpha = entry
    return (red, green, blue, alpha)


def _or(value: Optional[float], fallback: float) -> float:
    return fallback if value is None else value
