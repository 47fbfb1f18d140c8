"""Loading libtessella_maps, the picture library, and its C prototypes.

It is looked for in the file named by TESSELLA_MAPS_LIBRARY when that is
set, else beside the engine library this package loaded (the build folder and
the installed prefix both keep the two side by side), else by its soname
through the dynamic loader. The picture library loads the same engine, so the
two share its state."""

import ctypes
import os
from typing import List, Optional

from . import _library

SONAME = "libtessella_maps.so.%d" % _library.MAJOR


def _candidates() -> List[str]:
    override = os.environ.get("TESSELLA_MAPS_LIBRARY")
    if override:
        return [override]
    found = []
    if os.path.dirname(_library.path):
        found.append(os.path.join(os.path.dirname(os.path.realpath(_library.path)), SONAME))
    found.append(SONAME)
    return found


_lib: Optional[ctypes.CDLL] = None
path: Optional[str] = None

PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_double, ctypes.c_void_p)

_PROTOTYPES = {
    "TessellaMapCreate": (ctypes.c_void_p, []),
    "TessellaMapDispose": (None, [ctypes.c_void_p]),
    "TessellaMapSetOption": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]),
    "TessellaMapSetProgress": (None, [ctypes.c_void_p, PROGRESS, ctypes.c_void_p]),
    "TessellaMapPaint": (ctypes.c_int32, [ctypes.c_void_p]),
    "TessellaMapGetPixels": (ctypes.c_void_p, [ctypes.c_void_p] + [_library.c_int32_p] * 3),
    "TessellaMapGetFailure": (ctypes.c_char_p, [ctypes.c_void_p]),
    "TessellaMapGetReport": (ctypes.c_char_p, [ctypes.c_void_p, ctypes.c_char_p]),
    "TessellaMapValuesAreClasses": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32,
                                                     ctypes.c_int32]),
    "TessellaMapClassColour": (ctypes.c_int32, [ctypes.c_int32]),
}


def lib() -> ctypes.CDLL:
    """The picture library, loaded on first use."""
    global _lib, path
    if _lib is None:
        _lib, path = _library.load_declared(_candidates(), "the tessella picture library", _PROTOTYPES)
    return _lib
