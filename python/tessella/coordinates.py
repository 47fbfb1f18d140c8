"""Positions between a layer's system and WGS84 (x = longitude, y = latitude)."""

from __future__ import annotations

import ctypes
from typing import Tuple

from . import _library as C
from .errors import TessellaError


def _convert(forward, x, y, crs_wkt):
    if not crs_wkt:
        raise TessellaError("no coordinate system to convert from or into")
    before = C.last_failure()
    C.lib.EstablishTransformProjection(C.encode(crs_wkt))
    cx, cy = ctypes.c_double(x), ctypes.c_double(y)
    call = C.lib.TransformCoords if forward else C.lib.ReverseTransformCoords
    if not call(ctypes.byref(cx), ctypes.byref(cy)):
        C.fail_since(before, "cannot convert %.10g, %.10g %s WGS84" % (x, y, "into" if forward else "from"))
    return cx.value, cy.value


def to_wgs84(x: float, y: float, crs_wkt: str) -> Tuple[float, float]:
    """(longitude, latitude) of the position x, y in the system crs_wkt."""
    return _convert(True, float(x), float(y), crs_wkt)


def from_wgs84(longitude: float, latitude: float, crs_wkt: str) -> Tuple[float, float]:
    """The position in the system crs_wkt of a longitude and latitude."""
    return _convert(False, float(longitude), float(latitude), crs_wkt)
