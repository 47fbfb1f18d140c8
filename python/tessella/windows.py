"""Windows: a rectangle of cells given by its first column and row and its
size, as rasterio's Window is."""

from __future__ import annotations

import math
import numbers
from typing import Any, NamedTuple, Sequence, Tuple

from .cells import fractional_cells, inverse_geotransform

# A window of cells as a read takes it (col_off, row_off, width, height:
# whole numbers, or fractions), and the (columns, rows) of its array.
Frame = Tuple[float, ...]
Size = Tuple[int, int]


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


def as_window(window: Any) -> Window:
    """A Window from a Window or ((row_start, row_stop), (col_start, col_stop))."""
    if isinstance(window, Window):
        return window
    try:
        (r0, r1), (c0, c1) = window
    except (TypeError, ValueError):
        raise ValueError("a window is a Window or ((row_start, row_stop), (col_start, col_stop))"
                         ", not %r" % (window,)) from None
    return Window.from_slices((r0, r1), (c0, c1))


def frame_in(w: Window, width: int, height: int, name: str) -> Tuple[Frame, Size]:
    """((col_off, row_off, width, height), (columns, rows)): the window on a
    raster of width x height cells, and the size of the array it reads into.
    The sizes are taken as stop - start and rounded, as rasterio takes them;
    a window reaching outside the raster, or holding no whole cell, raises
    ValueError."""
    for term in w:
        if not isinstance(term, numbers.Real) or not math.isfinite(term):
            raise ValueError("the window %s has a term that is not a finite number" % (tuple(w),))
    slack = 1e-9
    if (w.col_off < -slack or w.row_off < -slack or w.col_off + w.width > width + slack
            or w.row_off + w.height > height + slack):
        raise ValueError("the window %s does not lie inside '%s' (%d x %d cells)"
                         % (tuple(w), name, width, height))
    col_off, row_off = max(w.col_off, 0), max(w.row_off, 0)
    size_x = min(w.col_off + w.width, width) - col_off
    size_y = min(w.row_off + w.height, height) - row_off
    columns, rows = int(round(size_x)), int(round(size_y))
    if columns < 1 or rows < 1:
        raise ValueError("the window %s holds no whole cell" % (tuple(w),))
    terms: Frame = (col_off, row_off, size_x, size_y)
    if all(float(t).is_integer() for t in terms):
        terms = tuple(int(t) for t in terms)
    return terms, (columns, rows)
