"""The streaming writer: a grid saved row by row, without holding it whole.

The engine keeps one streaming save at a time; opening a second writer while
one is open raises instead of silently completing the first."""

from __future__ import annotations

import os
from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np

from . import _library as C
from ._arrays import real_array, whole_codes
from .errors import TessellaError
from .layer import _transform_argument

KINDS = {"raw": 1, "ascii": 2, "geotiff": 0}
_open_writer: Optional["Writer"] = None


class Writer:
    """with Writer(path, (rows, columns), kind="geotiff") as w: w.write_row(r, values)

    kind "raw" (little-endian rows in call order), "ascii" (an ASCII grid,
    rows in call order) or "geotiff" (DEFLATE; rows land at their number).
    classified=True writes integer rows (Int16 GeoTIFF). The file is complete
    when the block ends. When the block raises, the save is abandoned
    (LayerSaveAbandon): its temporary file goes and the file at the path, if
    any, is never touched."""

    def __init__(self, path: Union[str, os.PathLike], shape: Tuple[int, int],
                 kind: str = "geotiff", classified: bool = False,
                 geotransform: Optional[Sequence[float]] = None, crs_wkt: Optional[str] = None,
                 nodata: float = C.MISSING_VALUE) -> None:
        if kind not in KINDS:
            raise ValueError("kind is one of %s, not %r" % (", ".join(KINDS), kind))
        rows, columns = (int(n) for n in shape)
        if rows < 0 or columns < 0:
            raise ValueError("a grid of %d x %d cells" % (columns, rows))
        self.path, self.shape, self.kind, self.classified = path, (rows, columns), kind, classified
        self._transform = _transform_argument(geotransform)
        self._crs = C.encode(crs_wkt)
        self._nodata = nodata
        self._open = False

    def __enter__(self) -> "Writer":
        self.start()
        return self

    def start(self) -> None:
        """Starts the save (the with block does it); TessellaError with the
        engine's reason when it cannot start, or while another writer is open."""
        global _open_writer
        if _open_writer is not None:
            raise TessellaError("a streaming save to '%s' is still open" % _open_writer.path)
        rows, columns = self.shape
        if self.classified:
            started = C.lib.LayerStartClassifiedSave(KINDS[self.kind], C.encode(self.path),
                                                     self._crs, self._transform, columns, rows,
                                                     int(self._nodata))
        else:
            started = C.lib.LayerStartFloatSave(KINDS[self.kind], C.encode(self.path), self._crs,
                                                self._transform, columns, rows,
                                                float(self._nodata))
        if not started:
            C.fail("cannot start a save to '%s'" % self.path)
        self._open = True
        _open_writer = self

    def write_row(self, row: int, values: Any) -> None:
        """Writes row number row: columns cells, converted to the file's type."""
        if not self._open:
            raise TessellaError("the save to '%s' is not open" % self.path)
        cells = real_array(values, "a row")
        if self.classified:
            whole_codes(cells, "a classified row's cells")
        cells = np.ascontiguousarray(cells, dtype=np.int32 if self.classified else np.float32)
        if cells.ndim != 1 or cells.size != self.shape[1]:
            raise ValueError("a row of %d cells, not of shape %s" % (self.shape[1], cells.shape))
        add = C.lib.LayerSaveAddIntRow if self.classified else C.lib.LayerSaveAddFloatRow
        add(C.int32(row, "a row number"), cells.size, cells.ctypes.data)
        reason = C.last_failure()
        if reason:
            raise TessellaError(reason)

    def close(self) -> None:
        """Completes the save; raises with the engine's reason when it failed."""
        global _open_writer
        if not self._open:
            return
        self._open = False
        _open_writer = None
        C.lib.LayerSaveComplete()
        reason = C.last_failure()
        if reason:
            raise TessellaError(reason)

    def abandon(self) -> None:
        """Drops the save: nothing is written, an earlier file stays as it was."""
        global _open_writer
        if not self._open:
            return
        self._open = False
        _open_writer = None
        C.lib.LayerSaveAbandon()

    def __exit__(self, kind: Optional[type], error: Optional[BaseException],
                 trace: Any) -> None:
        if kind is None:
            self.close()
        else:
            self.abandon()
