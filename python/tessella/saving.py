"""`tessella.save`: an array to a raster file in its own data type, through
GDAL's Python binding, with its georeferencing, no-data value, scales and
descriptions. The file and the companions its format adds (a header, a
projection) appear as one set or not at all: they are written into the
output set's private folder beside the path and put in place together by
the engine, as the program's outputs are, so a failure or a kill leaves an
earlier set at the path as it was."""

from __future__ import annotations

import os
import posixpath
import uuid
from typing import Any, Optional, Sequence, Union

import numpy as np

from ._gdal_source import complex_integers, last_message, quiet
from ._output_set import OutputSet
from .dataset import checked_path
from .errors import TessellaError

_DRIVERS_BY_SUFFIX = {".tif": "GTiff", ".tiff": "GTiff", ".img": "HFA", ".asc": "AAIGrid",
                      ".vrt": "VRT", ".nc": "netCDF", ".rst": "RST"}


def save(path: Union[str, os.PathLike], array: Any, transform: Any = None, crs: Any = None,
         nodata: Optional[float] = None, dtype: Any = None, driver: Optional[str] = None,
         scales: Optional[Sequence[float]] = None, offsets: Optional[Sequence[float]] = None,
         descriptions: Optional[Sequence[str]] = None, width: Optional[int] = None,
         height: Optional[int] = None, count: Optional[int] = None) -> None:
    """Writes a 2-D array (one band) or a 3-D one (bands, rows, columns).

    transform: an affine.Affine or GDAL's six terms; crs: a pyproj.CRS, WKT,
    "EPSG:n" or anything pyproj.CRS.from_user_input takes. dtype: the file's
    data type (default: the array's); the cells must hold the same values
    in it, else ValueError. A masked array's masked cells get nodata, which
    it then needs. driver: a GDAL driver name, else chosen by the suffix
    (.tif: GTiff). A type the format cannot hold, and every failure, raise:
    ValueError for what the arguments say, TessellaError with GDAL's reason
    for what the writing meets. width, height and count (as a dataset's meta
    gives them) must match the array when given."""
    text = checked_path(path)
    cells = _cells_of(array, nodata)
    for what, given, has in (("count", count, cells.shape[0]), ("height", height, cells.shape[1]),
                             ("width", width, cells.shape[2])):
        if given is not None and given != has:
            raise ValueError("%s %r, but the array has %d" % (what, given, has))
    if driver == "tessella":
        driver = None  # the engine's own format is written by Layer.save_fast
    dtype, complex_type = _file_type(dtype, cells.dtype)
    cells = _converted(cells, dtype)
    if complex_type is not None:
        _check_complex_integers(cells, complex_type)
    driver = _driver_for(text, driver)
    terms = _geotransform(transform)
    wkt = _wkt(crs)
    _check_nodata(nodata, dtype)
    _write_whole(text, driver, cells, (dtype, complex_type), terms, wkt, nodata, scales, offsets,
                 descriptions)


def _cells_of(array: Any, nodata: Optional[float]) -> np.ndarray:
    if isinstance(array, np.ma.MaskedArray):
        if nodata is None and np.ma.getmaskarray(array).any():
            raise ValueError("a masked array's masked cells need a nodata value to be written as")
        array = array.filled(nodata) if nodata is not None else array.data
    cells = np.asarray(array)
    if cells.dtype == np.bool_:
        cells = cells.astype(np.uint8)
    if cells.dtype.kind not in "iufc":
        raise TypeError("a raster holds numbers, not %s cells" % cells.dtype)
    if cells.ndim == 2:
        cells = cells[np.newaxis]
    if cells.ndim != 3 or 0 in cells.shape:
        raise ValueError("a raster is a 2-D array or a 3-D one of bands, not of shape %s"
                         % (cells.shape,))
    return cells


def _file_type(dtype: Any, given: np.dtype):
    """(numpy type of the cells written, GDAL's complex integer type or
    None): dtype by default the array's; "complex_int16" and
    "complex_int32" (a dataset's meta names them so) write GDAL's complex
    integers from complex64 and complex128 cells."""
    if dtype is None:
        return given, None
    if isinstance(dtype, str) and dtype in complex_integers():
        gdal_type, read_as = complex_integers()[dtype]
        return read_as, gdal_type
    return np.dtype(dtype), None


def _check_complex_integers(cells: np.ndarray, gdal_type: int) -> None:
    """Complex integers hold whole parts within their integer type."""
    from osgeo import gdal

    whole: Any = np.iinfo(np.int16) if gdal_type == gdal.GDT_CInt16 else np.iinfo(np.int32)
    parts = np.concatenate([cells.real.ravel(), cells.imag.ravel()])
    bad = ~((parts == np.floor(parts)) & (parts >= whole.min) & (parts <= whole.max))
    if bad.any():
        raise ValueError("%d parts change as %s complex integers (the first: %r)" % (
            int(bad.sum()), whole.dtype, parts[bad][0]))


def _converted(cells: np.ndarray, dtype: np.dtype) -> np.ndarray:
    if dtype == cells.dtype:
        return cells
    if dtype.kind not in "iufc":
        raise ValueError("a raster holds numbers, not %s" % dtype)
    if np.can_cast(cells.dtype, dtype, "safe"):
        return cells.astype(dtype)
    with np.errstate(all="ignore"):
        converted = cells.astype(dtype)
        back = converted.astype(cells.dtype)
    # not a restatement: a user's array kept by a cast, NaN as NaN
    same = (back == cells) | ((back != back) & (cells != cells))
    if not same.all():
        raise ValueError("%d cells change in %s (the first: %r)" % (
            int((~same).sum()), dtype, cells[~same][0]))
    return converted


def _gdal_type(file_type, driver: str):
    from osgeo import gdal, gdal_array

    dtype, complex_type = file_type
    if complex_type is not None:
        return complex_type, []
    if dtype == np.int8:
        return gdal.GDT_Byte, ["PIXELTYPE=SIGNEDBYTE"]
    code = gdal_array.NumericTypeCodeToGDALTypeCode(dtype.type)
    if code is None:
        raise ValueError("%s cannot hold %s cells" % (driver, dtype))
    return code, []


def _driver_for(path: str, driver: Optional[str]) -> str:
    if driver is None:
        driver = _DRIVERS_BY_SUFFIX.get(os.path.splitext(path)[1].lower())
        if driver is None:
            raise ValueError("no GDAL driver is known for the suffix of '%s'; name one with "
                             "driver=" % path)
    from osgeo import gdal

    if gdal.GetDriverByName(driver) is None:
        raise ValueError("GDAL has no driver %r" % driver)
    return driver


def _geotransform(transform: Any) -> Optional[tuple]:
    if transform is None:
        return None
    to_gdal = getattr(transform, "to_gdal", None)
    terms = tuple(float(t) for t in (to_gdal() if to_gdal else transform))
    if len(terms) != 6:
        raise ValueError("a geotransform has 6 terms, not %d" % len(terms))
    return terms


def _wkt(crs: Any) -> Optional[str]:
    if crs is None:
        return None
    if isinstance(crs, str) and crs.lstrip().startswith(("GEOGCS", "PROJCS", "GEOGCRS",
                                                         "PROJCRS", "COMPD", "BOUNDCRS")):
        return crs
    from pyproj import CRS

    try:
        return CRS.from_user_input(crs).to_wkt()
    except Exception as error:  # pyproj's CRSError and the like
        raise ValueError("not a coordinate system: %r (%s)" % (crs, error)) from None


def _check_nodata(nodata: Optional[float], dtype: np.dtype) -> None:
    if nodata is None or dtype.kind == "c":
        return
    value = np.array([nodata], dtype=np.float64)
    with np.errstate(all="ignore"):
        held = value.astype(dtype).astype(np.float64)
    # not a restatement: the no-data value of the file being written
    if not (held == value or (held != held and value != value)):
        raise ValueError("the nodata value %r does not fit %s cells" % (nodata, dtype))


def _write_whole(path, driver, cells, file_type, terms, wkt, nodata, scales, offsets, descriptions):
    """Builds the raster in memory, copies it with the driver into the
    output set's folder and commits the set (a format may make companions:
    .hdr, .prj, .aux.xml); nothing after the commit can fail."""
    from osgeo import gdal

    gdal_type, options = _gdal_type(file_type, driver)
    bands, rows, columns = cells.shape
    output_set: Any = _InMemoryOutput(path) if _in_memory(path) else OutputSet(path)
    with output_set as output:
        staged = output.staged()
        with quiet():
            memory = gdal.GetDriverByName("MEM").Create("", columns, rows, bands, gdal_type,
                                                        options)
            if memory is None:
                raise TessellaError("cannot hold %d x %d x %d cells: %s"
                                    % (bands, rows, columns, last_message()))
            _describe(memory, cells, terms, wkt, nodata, scales, offsets, descriptions)
            written = gdal.GetDriverByName(driver).CreateCopy(staged, memory, strict=1,
                                                              options=options)
            reason = last_message()
            if written is None:
                raise TessellaError("cannot write '%s': %s" % (path, reason or "GDAL refused"))
            written.FlushCache()
            written = None
            memory = None
        _check_kept(staged, driver, cells)
        output.commit()


def _in_memory(path: str) -> bool:
    return path.startswith("/vsimem/")


class _InMemoryOutput:
    """GDAL's in-memory files (/vsimem/) are this process's alone: the set
    is written under a private in-memory folder and renamed in, file by
    file, the output last; a failure leaves the earlier file as it was."""

    def __init__(self, path: str):
        self.path = path
        folder, self._name = posixpath.split(path)
        self._folder = folder or "/vsimem"
        self._private = "/vsimem/.tessella-save-%s" % uuid.uuid4().hex

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        from osgeo import gdal
        for name in gdal.ReadDir(self._private) or []:
            gdal.Unlink(posixpath.join(self._private, name))
        return False

    def staged(self, name: Optional[str] = None) -> str:
        return posixpath.join(self._private, name or self._name)

    def commit(self) -> None:
        from osgeo import gdal
        names = sorted(gdal.ReadDir(self._private) or [], key=lambda n: n == self._name)
        for name in names:
            if gdal.Rename(posixpath.join(self._private, name),
                           posixpath.join(self._folder, name)) != 0:
                raise TessellaError("cannot put '%s' in place" % self.path)


def _describe(memory, cells, terms, wkt, nodata, scales, offsets, descriptions):
    if terms is not None:
        memory.SetGeoTransform(terms)
    if wkt is not None:
        memory.SetProjection(wkt)
    for i in range(cells.shape[0]):
        band = memory.GetRasterBand(i + 1)
        band.WriteArray(cells[i])
        if nodata is not None:
            whole = cells.dtype.kind in "iu" and float(nodata).is_integer()
            band.SetNoDataValue(int(nodata) if whole and cells.dtype.itemsize == 8
                                else float(nodata))
        if scales is not None:
            band.SetScale(float(scales[i]))
        if offsets is not None:
            band.SetOffset(float(offsets[i]))
        if descriptions is not None and descriptions[i]:
            band.SetDescription(str(descriptions[i]))


def _check_kept(staged: str, driver: str, cells: np.ndarray) -> None:
    """A format that changed the type on the way (one that holds fewer
    types than GeoTIFF) is refused unless every value came back the same."""
    from ._gdal_source import GdalSource

    if driver == "GTiff":
        return
    source = GdalSource(staged)
    try:
        for i in range(cells.shape[0]):
            back = source.dataset.GetRasterBand(i + 1).ReadAsArray()
            # not a restatement: the written cells read back as the user's, NaN as NaN
            same = (back == cells[i]) | ((back != back) & (cells[i] != cells[i]))
            if back is None or back.shape != cells[i].shape or not same.all():
                raise ValueError("%s cannot hold these %s cells as they are"
                                 % (driver, cells.dtype))
    finally:
        source.close()
