"""Vector overlays: points (with a value and a name) and paths, read once."""

from __future__ import annotations

import collections
import ctypes
from typing import Any, Iterator, Optional, Tuple

import numpy as np

from . import _library as C

Point = collections.namedtuple("Point", "x y value name")


class Overlay:
    """An opened vector dataset. The engine reads it once, on the first
    points() (or paths(), or drawing); the field names of that read stay in
    force, so asking later for other fields raises."""

    def __init__(self, path: Any) -> None:
        self.path = path
        before = C.last_failure()
        self._pointer = C.lib.OpenOverlay(C.encode(path))
        if not self._pointer:
            C.fail_since(before, "cannot open the overlay '%s'" % path)
        self._fields: Optional[Tuple[Optional[str], Optional[str]]] = None

    @property
    def pointer(self) -> int:
        """The engine's overlay pointer, for calls of the C interface not wrapped here."""
        return self._pointer

    def _read(self, value_field, name_field):
        fields = (value_field or None, name_field or None)
        if self._fields is None:
            self._fields = fields
            self._first = C.lib.FirstOverlayPoint(self._pointer, C.encode(fields[0]),
                                                  C.encode(fields[1]))
        elif fields != self._fields and fields != (None, None):
            from .errors import TessellaError

            raise TessellaError("the overlay '%s' was read with fields %s; open it again "
                                "for other fields" % (self.path, self._fields))
        return self._first

    def points(self, value_field: Optional[str] = None,
               name_field: Optional[str] = None) -> Iterator["Point"]:
        """The points, in the dataset's order: Point(x, y, value, name)."""
        point = self._read(value_field, name_field)
        while point:
            length = C.lib.GetOverlayPointNameLength(point)
            name = ctypes.create_string_buffer(max(length, 1))
            C.lib.GetOverlayPointName(point, name)
            yield Point(C.lib.GetOverlayPointX(point), C.lib.GetOverlayPointY(point),
                        C.lib.GetOverlayPointData(point), name.value.decode("utf-8", "replace"))
            point = C.lib.NextOverlayPoint(point)

    def paths(self) -> Iterator[np.ndarray]:
        """The paths (lines and polygon rings) as (n, 2) float64 arrays of x, y."""
        self._read(None, None)
        path = C.lib.FirstOverlayPath(self._pointer)
        while path:
            count = C.lib.GetOverlayPathCount(path)
            xy = np.empty((max(count, 0), 2), dtype=np.float64)
            for i in range(count):
                xy[i, 0] = C.lib.GetOverlayPathPointX(path, i)
                xy[i, 1] = C.lib.GetOverlayPathPointY(path, i)
            yield xy
            path = C.lib.NextOverlayPath(path)

    def __iter__(self) -> Iterator["Point"]:
        return self.points()


def open_overlay(path: Any) -> "Overlay":
    """Opens a vector dataset (any GDAL/OGR reads) as an overlay."""
    return Overlay(path)
