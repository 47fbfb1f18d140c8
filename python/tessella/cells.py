"""Map positions and cells, found as GDAL finds them.

A map position lies in the cell that `floor` of GDAL's inverse geotransform
gives (GDALInvGeoTransform, then column = inv[0] + x * inv[1] + y * inv[2],
row = inv[3] + x * inv[4] + y * inv[5]), exactly as `tessella query`,
`gdallocationinfo` and rasterio's `index` find it. A position on the edge
between two cells belongs to the cell right of or below the edge (for a
north-up grid: the edge's east and south neighbours). The inverse is GDAL's
own, so the arithmetic is the same to the last bit.

The C exports that take fractions of the extent (LayerGetPointData,
LayerGetPointClass) keep their own float32 rule; the binding never uses them
for map positions.
"""

from __future__ import annotations

import math
from typing import Any, Sequence, Tuple, Union, cast

import numpy as np

Number = Union[int, float]
Coordinates = Union[Number, Sequence[Number], np.ndarray]


def inverse_geotransform(geotransform: Sequence[float]) -> Tuple[float, ...]:
    """GDAL's inverse of a geotransform; ValueError when it has none."""
    from osgeo import gdal

    inverse = gdal.InvGeoTransform(tuple(float(t) for t in geotransform))
    if inverse is None or len(inverse) != 6 or not all(math.isfinite(t) for t in inverse):
        raise ValueError("the geotransform %s cannot be inverted" % (tuple(geotransform),))
    return tuple(inverse)


def fractional_cells(inverse: Sequence[float], x: Coordinates,
                     y: Coordinates) -> Tuple[Any, Any]:
    """(column, row) as floats, before the floor, for scalars or arrays."""
    if np.ndim(x) == 0 and np.ndim(y) == 0:
        fx, fy = float(cast(float, x)), float(cast(float, y))
        return (inverse[0] + fx * inverse[1] + fy * inverse[2],
                inverse[3] + fx * inverse[4] + fy * inverse[5])
    xs = np.asarray(x, dtype=np.float64)
    ys = np.asarray(y, dtype=np.float64)
    return (inverse[0] + xs * inverse[1] + ys * inverse[2],
            inverse[3] + xs * inverse[4] + ys * inverse[5])


def cells_of(geotransform: Sequence[float], x: Coordinates, y: Coordinates) -> Tuple[Any, Any]:
    """(columns, rows) of the cells holding the positions: ints for scalars,
    int64 arrays for arrays. Positions outside the grid give cells outside it
    (negative, or past the size); a NaN position gives ValueError."""
    column, row = fractional_cells(inverse_geotransform(geotransform), x, y)
    if isinstance(column, float):
        if not (math.isfinite(column) and math.isfinite(row)):
            raise ValueError("the position %r, %r lies in no cell" % (x, y))
        return math.floor(column), math.floor(row)
    if not (np.isfinite(column).all() and np.isfinite(row).all()):
        raise ValueError("a position that is not finite lies in no cell")
    return np.floor(column).astype(np.int64), np.floor(row).astype(np.int64)


_OFFSETS = {"center": (0.5, 0.5), "ul": (0.0, 0.0), "ur": (1.0, 0.0), "ll": (0.0, 1.0),
            "lr": (1.0, 1.0)}


def positions_of(geotransform: Sequence[float], rows: Coordinates, columns: Coordinates,
                 offset: str = "center") -> Tuple[Any, Any]:
    """(x, y) of a point of cells: their centres, or a corner ("ul", "ur",
    "ll", "lr"), computed as an affine transform applies to (column, row)."""
    try:
        dc, dr = _OFFSETS[offset]
    except KeyError:
        raise ValueError("offset is one of %s, not %r" % (", ".join(_OFFSETS), offset)) from None
    c0, a, b, f0, d, e = (float(t) for t in geotransform)
    column: Any
    row: Any
    if np.ndim(rows) == 0 and np.ndim(columns) == 0:
        column, row = float(cast(float, columns)) + dc, float(cast(float, rows)) + dr
    else:
        column = np.asarray(columns, dtype=np.float64) + dc
        row = np.asarray(rows, dtype=np.float64) + dr
    return column * a + row * b + c0, column * d + row * e + f0
