"""What the binding's array and value arguments must be. The engine holds
real numbers: a complex array would lose its imaginary part and an object
array would be converted cell by cell, both in silence, so they are
refused (TypeError). A class code is a whole number: a fraction is refused
(ValueError), never cut to the code below it."""

from __future__ import annotations

import numbers
from typing import Any

import numpy as np


def real_array(values: Any, what: str) -> np.ndarray:
    """values as an array of booleans, integers or floats."""
    array = np.asarray(values)
    if array.dtype.kind not in "biuf":
        raise TypeError("%s holds real numbers, not %s cells" % (what, array.dtype))
    return array


def whole_codes(array: np.ndarray, what: str) -> np.ndarray:
    """array unchanged when every cell is a whole number."""
    if array.dtype.kind == "f" and array.size:
        whole = np.isfinite(array) & (array == np.floor(array))
        if not whole.all():
            raise ValueError("%s are whole class codes, not %r" % (what, array[~whole][0].item()))
    return array


def whole_number(value: Any, what: str) -> int:
    """value as an int when it is a whole number (2, 2.0, numpy's integers)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s is a whole number, not %r" % (what, value))
    if isinstance(value, numbers.Integral):
        return int(value)
    number = float(value)
    if not number.is_integer():
        raise ValueError("%s is a whole number, not %r" % (what, value))
    return int(number)
