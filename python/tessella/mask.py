"""The engine-wide mask: one grid of bytes, nonzero = inside. With the mode
on, statistics passes (opening, from_array) count only the cells inside it."""

from __future__ import annotations

import contextlib
import ctypes
from typing import Any, Iterator, Optional, Tuple

import numpy as np

from . import _library as C
from ._arrays import real_array, whole_number


def set_mask(cells: Any) -> None:
    """A copy of a 2-D array (nonzero = inside) becomes the mask."""
    grid = np.ascontiguousarray(real_array(cells, "a mask") != 0, dtype=np.uint8)
    if grid.ndim != 2:
        raise ValueError("a mask is a 2-D array, not %d-D" % grid.ndim)
    rows, columns = grid.shape
    C.lib.SetMask(grid.ctypes.data, columns, rows, columns)


def clear_mask() -> None:
    """Drops the mask."""
    C.lib.ClearMask()


def mask_from_layer(layer: Any, value: float) -> None:
    """The cells of the layer whose value equals value (as float32) become
    the mask; missing cells never match, and a layer without values gives
    an empty mask of its size. value is a whole number (a class code):
    a fraction is refused, never cut."""
    C.lib.SetCurrentMask(layer.handle, whole_number(value, "the value a mask is made of"))


def union_mask(layer: Any, value: float) -> None:
    """Adds the cells of the layer that hold value (a whole number)."""
    C.lib.UnionMask(layer.handle, whole_number(value, "the value a mask is made of"))


def set_mask_mode(on: bool) -> None:
    """On: statistics passes count only the cells inside the mask."""
    C.lib.SetCurrentMaskMode(1 if on else 0)


def has_mask() -> bool:
    """A mask is present."""
    return bool(C.lib.HasMask())


def has_data_mask() -> bool:
    """A mask is present and the mode is on."""
    return bool(C.lib.HasDataMask())


def mask_bounds() -> Optional[Tuple[int, int, int, int]]:
    """(left, top, width, height) of the inside cells, or None without a mask."""
    out = [ctypes.c_int32() for _ in range(4)]
    if not C.lib.GetCurrentMaskBounds(*(ctypes.byref(v) for v in out)):
        return None
    left, top, width, height = (v.value for v in out)
    return (left, top, width, height)


def is_masked(column: int, row: int) -> bool:
    """True when a mask is present and the cell lies outside it."""
    return bool(C.lib.IsMasked(int(column), int(row)))


@contextlib.contextmanager
def masked(cells: Any, statistics: bool = True) -> Iterator[None]:
    """Within the block the array is the mask (and restricts statistics
    when statistics is true); afterwards there is no mask and the mode is off."""
    set_mask(cells)
    set_mask_mode(statistics)
    try:
        yield
    finally:
        clear_mask()
        set_mask_mode(False)
