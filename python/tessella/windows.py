"""Windows: a rectangle of cells given by its first column and row and its
size, as rasterio's Window is."""

from __future__ import annotations

import math
from typing import NamedTuple, Sequence, Tuple

from .cells import fractional_cells, inverse_geotransform


class Window(NamedTuple):
    """col_off, row_off: the first column and row; width, height: the size in
    cells. Offsets and sizes may be fractions (from_bounds gives them): a read
    then takes the cells nearest to an even spread over the fractional
    rectangle, into an array of the sizes rounded to whole cells, as GDAL's
    nearest-neighbour reading of a fractional window (and rasterio) does."""

    col_off: float
    row_off: float
    width: float
    height: float

    @classmethod
    def from_slices(cls, rows: Tuple[int, int], cols: Tuple[int, int]) -> "Window":
        """The window of rows rows[0]:rows[1] and columns cols[0]:cols[1]."""
        (r0, r1), (c0, c1) = rows, cols
        return cls(c0, r0, c1 - c0, r1 - r0)

    def toslices(self) -> Tuple[slice, slice]:
        """(row slice, column slice) of the window in whole cells, for numpy."""
        c, r, w, h = self.rounded()
        return slice(r, r + h), slice(c, c + w)

    def rounded(self) -> Tuple[int, int, int, int]:
        """(col_off, row_off, width, height) in whole cells: offsets floored,
        sizes rounded to the nearest whole number (the read's array size)."""
        for term in self:
            if not math.isfinite(term):
                raise ValueError("the window %s has a term that is not finite" % (tuple(self),))
        return (math.floor(self.col_off), math.floor(self.row_off),
                int(round(self.width)), int(round(self.height)))


def from_bounds(left: float, bottom: float, right: float, top: float,
                transform: Sequence[float]) -> Window:
    """The window (with fractional offsets and sizes) that the map bounds
    cover on a grid of the given transform (an affine.Affine or a GDAL
    geotransform of 6 terms)."""
    inverse = inverse_geotransform(_as_geotransform(transform))
    columns, rows = [], []
    for x, y in ((left, top), (right, top), (right, bottom), (left, bottom)):
        column, row = fractional_cells(inverse, x, y)
        columns.append(column)
        rows.append(row)
    return Window(min(columns), min(rows), max(max(columns) - min(columns), 0.0),
                  max(max(rows) - min(rows), 0.0))


def _as_geotransform(transform: Sequence[float]) -> Tuple[float, ...]:
    """A GDAL geotransform from an affine.Affine (which has to_gdal) or 6 terms."""
    to_gdal = getattr(transform, "to_gdal", None)
    terms = tuple(to_gdal()) if to_gdal else tuple(float(t) for t in transform)
    if len(terms) != 6:
        raise ValueError("a geotransform has 6 terms, not %d" % len(terms))
    return terms
