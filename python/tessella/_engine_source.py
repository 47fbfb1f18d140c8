"""The facts and cells of a file only the engine reads (its own layer
format): one float32 band, read from the engine's value grid."""

from __future__ import annotations

from typing import Dict, Optional, Sequence, Tuple

import numpy as np

from ._library import valid_cells
from .layer import Layer
from .windows import Frame, Size


class _BorrowedLayer(Layer):
    """The dataset's engine layer, seen without owning it."""

    def close(self) -> None:
        self._handle = None


class EngineSource:
    """A source over an opened engine layer; the handle stays the caller's."""

    def __init__(self, path: str, handle: int) -> None:
        self.path = path
        self.layer = _BorrowedLayer(handle, True, "'%s'" % path)
        layer = self.layer
        self.height, self.width = layer.shape
        self.count = 1
        self.dtypes: Tuple[np.dtype, ...] = (np.dtype(np.float32),)
        self.type_names: Tuple[str, ...] = ("float32",)
        self.geotransform = layer.geotransform
        self.crs_wkt = layer.crs_wkt
        self.nodatavals: Tuple[Optional[float], ...] = (float(layer.nodata),)
        self.scales, self.offsets, self.descriptions = (1.0,), (0.0,), (None,)
        self.mask_flags = (0x08,)  # GMF_NODATA: missing cells are masked
        self.driver = "tessella"

    def close(self) -> None:
        self.layer.close()

    def colormap(self, band: int) -> Dict[int, Tuple[int, int, int, int]]:
        raise ValueError("'%s' has no colour table" % self.path)

    def read(self, bands: Sequence[int], window: Frame, size: Size, out: np.ndarray) -> None:
        out[0] = self._cells(window, size, self.layer.values)

    def read_masks(self, bands: Sequence[int], window: Frame, size: Size,
                   out: np.ndarray) -> None:
        values = self.layer.values
        valid = valid_cells(values, self.layer.nodata)
        out[0] = self._cells(window, size, np.where(valid, 255, 0).astype(np.uint8))

    @staticmethod
    def _cells(window: Frame, size: Size, grid: np.ndarray) -> np.ndarray:
        """The window's cells, nearest to an even spread as GDAL picks them."""
        col_off, row_off, width, height = window
        columns, rows = size
        c = np.floor(col_off + (np.arange(columns) + 0.5) * (width / max(columns, 1))).astype(int)
        r = np.floor(row_off + (np.arange(rows) + 0.5) * (height / max(rows, 1))).astype(int)
        c = np.clip(c, 0, grid.shape[1] - 1)
        r = np.clip(r, 0, grid.shape[0] - 1)
        return grid[np.ix_(r, c)]
