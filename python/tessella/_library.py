"""Finding and loading libtessella, and the C prototypes of its exports.

The library is looked for, in this order:

1. the file named by the TESSELLA_LIBRARY environment variable (nothing else
   is tried when it is set, so a wrong override is an error, not a silent
   fallback);
2. the installed prefix: `cmake --install` writes _installed.py beside this
   file with the library's folder relative to the package;
3. a libtessella.so.MAJOR lying in the package folder itself;
4. the soname, libtessella.so.MAJOR, through the dynamic loader's own search
   (LD_LIBRARY_PATH, the ld.so cache, the system folders).
"""

import ctypes
import operator
import os
from typing import Any, Callable, Dict, List, NoReturn, Optional, Sequence, Tuple

import numpy as np

from .errors import TessellaError

MAJOR = 0
SONAME = "libtessella.so.%d" % MAJOR

_here = os.path.dirname(os.path.abspath(__file__))


def _candidates() -> List[str]:
    override = os.environ.get("TESSELLA_LIBRARY")
    if override:
        return [override]
    found = []
    try:
        from . import _installed  # type: ignore[attr-defined]  # written by cmake --install

        found.append(os.path.normpath(
            os.path.join(_here, _installed.LIBRARY_FOLDER, _installed.LIBRARY_NAME)))
    except ImportError:
        pass
    beside = os.path.join(_here, SONAME)
    if os.path.exists(beside):
        found.append(beside)
    found.append(SONAME)
    return found


def load_first(candidates: Sequence[str], what: str) -> Tuple[ctypes.CDLL, str]:
    """The first of candidates that loads, and its path; ImportError with
    every loader's reason when none does."""
    reasons = []
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as error:
            reasons.append(str(error))
    raise ImportError("cannot load %s: %s" % (what, "; ".join(reasons)))


def load_declared(candidates: Sequence[str], what: str,
                  prototypes: Dict[str, Tuple[Any, Any]]) -> Tuple[ctypes.CDLL, str]:
    """As load_first, with each function of prototypes given its result and
    argument types."""
    loaded, where = load_first(candidates, what)
    for name, (result, arguments) in prototypes.items():
        function = getattr(loaded, name)
        function.restype = result
        function.argtypes = arguments
    return loaded, where


_raw, path = load_first(_candidates(), "the tessella library")

c_float_p = ctypes.POINTER(ctypes.c_float)
c_double_p = ctypes.POINTER(ctypes.c_double)
c_int32_p = ctypes.POINTER(ctypes.c_int32)
c_uint8_p = ctypes.POINTER(ctypes.c_uint8)
c_uint16_p = ctypes.POINTER(ctypes.c_uint16)
c_uint32_p = ctypes.POINTER(ctypes.c_uint32)
handle_p = ctypes.c_void_p
i32 = ctypes.c_int32
f32 = ctypes.c_float
f64 = ctypes.c_double
text = ctypes.c_char_p
void = None

_PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "GetTessellaVersion": (text, []),
    "GetLastFailure": (text, []),
    "OpenDataLayer": (handle_p, [text]),
    "OpenClassifiedLayer": (handle_p, [text]),
    "OpenDataLayerBand": (handle_p, [text, i32]),
    "OpenClassifiedLayerBand": (handle_p, [text, i32]),
    "OpenDataLayerBandWindow": (handle_p, [text] + [i32] * 5),
    "OpenClassifiedLayerBandWindow": (handle_p, [text] + [i32] * 5),
    "OpenDataLayerBandWindowUnbinned": (handle_p, [text] + [i32] * 5),
    "OpenCellReader": (ctypes.c_void_p, [text, i32]),
    "CellReaderValue": (f32, [ctypes.c_void_p, i32, i32]),
    "CellReaderNoData": (f32, [ctypes.c_void_p]),
    "CloseCellReader": (void, [ctypes.c_void_p]),
    "LayerDispose": (void, [handle_p]),
    "GetLayerSize": (void, [handle_p, c_int32_p, c_int32_p]),
    "LayerGetFloatGrid": (void, [handle_p, ctypes.c_void_p]),
    "LayerGetByteGrid": (void, [handle_p, ctypes.c_void_p]),
    "LayerGetNoData": (f32, [handle_p]),
    "LayerSetNoData": (void, [handle_p, f32]),
    "GetLayerAffineTransform": (void, [handle_p, c_double_p]),
    "SetLayerAffineTransform": (void, [handle_p, c_double_p]),
    "GetLayerProjection": (void, [handle_p, ctypes.c_char_p]),
    "GetLayerProjectionLength": (i32, [handle_p]),
    "GetLayerValueRange": (i32, [handle_p, c_float_p, c_float_p]),
    "LayerCreateCombination": (handle_p, []),
    "LayerStartBuild": (void, [handle_p, text, c_double_p, i32, i32]),
    "LayerRecreateBin": (void, [handle_p, text, c_double_p, i32, i32]),
    "LayerSetRow": (void, [handle_p, i32, ctypes.c_void_p]),
    "LayerSetBinRow": (void, [handle_p, i32, ctypes.c_void_p]),
    "LayerCompleteAndNormalize": (void, [handle_p, i32]),
    "GetLayerDistribution": (void, [handle_p, c_float_p]),
    "LayerIsCategorical": (i32, [handle_p]),
    "LayerMarkClassifiedData": (void, [handle_p]),
    "LayerGetCategories": (void, [handle_p, c_uint16_p]),
    "LayerGetPointDataXY": (f32, [handle_p, i32, i32]),
    "LayerGetPointClassXY": (i32, [handle_p, i32, i32]),
    "ClearMask": (void, []),
    "SetMask": (void, [ctypes.c_void_p, i32, i32, i32]),
    "SetCurrentMask": (void, [handle_p, i32]),
    "UnionMask": (void, [handle_p, i32]),
    "SetCurrentMaskMode": (void, [i32]),
    "GetCurrentMaskBounds": (i32, [c_int32_p, c_int32_p, c_int32_p, c_int32_p]),
    "HasMask": (i32, []),
    "HasDataMask": (i32, []),
    "IsMasked": (i32, [i32, i32]),
    "LayerSaveFast": (void, [handle_p, text]),
    "SaveLayer": (ctypes.c_uint8, [handle_p, text, ctypes.c_uint8]),
    "LayerStartFloatSave": (ctypes.c_uint8, [i32, text, text, c_double_p, i32, i32, f32]),
    "LayerStartClassifiedSave": (ctypes.c_uint8, [i32, text, text, c_double_p, i32, i32, i32]),
    "LayerSaveAddFloatRow": (void, [i32, i32, ctypes.c_void_p]),
    "LayerSaveAddIntRow": (void, [i32, i32, ctypes.c_void_p]),
    "LayerSaveComplete": (void, []),
    "LayerSaveAbandon": (void, []),
    "BeginOutputSet": (ctypes.c_void_p, [text]),
    "GetOutputSetStagedPath": (text, [ctypes.c_void_p, text]),
    "CommitOutputSet": (i32, [ctypes.c_void_p, text, ctypes.POINTER(text), i32]),
    "CommitOutputSetAsNew": (i32, [ctypes.c_void_p]),
    "AbandonOutputSet": (void, [ctypes.c_void_p]),
    "StartBuildClassifiedBitmap": (void, [i32, i32]),
    "SetGrayScaleColors": (void, [ctypes.c_void_p]),
    "AddClassifiedBitmapRow": (void, [ctypes.c_void_p] * 5),
    "AddGrayBitmapRow": (void, [ctypes.c_void_p] * 4),
    "DisposeLayerBitmap": (i32, [ctypes.c_void_p]),
    "LayerLiveReport": (void, [handle_p, f32]),
    "LayerLiveReportAddItem": (void, [f32]),
    "AddOverlay": (void, [ctypes.c_void_p, i32]),
    "ClearOverlays": (void, []),
    "CompleteBuildBitmap": (ctypes.c_void_p, [f64, f64, f64, f64]),
    "GetBitmapPixels": (ctypes.c_void_p, [ctypes.c_void_p, c_int32_p, c_int32_p, c_int32_p]),
    "OpenOverlay": (ctypes.c_void_p, [text]),
    "FirstOverlayPoint": (ctypes.c_void_p, [ctypes.c_void_p, text, text]),
    "NextOverlayPoint": (ctypes.c_void_p, [ctypes.c_void_p]),
    "GetOverlayPointX": (f64, [ctypes.c_void_p]),
    "GetOverlayPointY": (f64, [ctypes.c_void_p]),
    "GetOverlayPointData": (f64, [ctypes.c_void_p]),
    "GetOverlayPointName": (void, [ctypes.c_void_p, ctypes.c_char_p]),
    "GetOverlayPointNameLength": (i32, [ctypes.c_void_p]),
    "FirstOverlayPath": (ctypes.c_void_p, [ctypes.c_void_p]),
    "NextOverlayPath": (ctypes.c_void_p, [ctypes.c_void_p]),
    "GetOverlayPathCount": (i32, [ctypes.c_void_p]),
    "GetOverlayPathPointX": (f64, [ctypes.c_void_p, i32]),
    "GetOverlayPathPointY": (f64, [ctypes.c_void_p, i32]),
    "EstablishTransformProjection": (void, [text]),
    "TransformCoords": (i32, [c_double_p, c_double_p]),
    "ReverseTransformCoords": (i32, [c_double_p, c_double_p]),
}

# The value the engine takes for a missing cell whatever the layer's own
# no-data value is (TESSELLA_MISSING_VALUE in tessella.h, which holds the
# rule; a test keeps the two the same).
MISSING_VALUE = -9999.0  # not a restatement: the binding's one mirror of the header


def valid_cells(values: np.ndarray, nodata: float) -> np.ndarray:
    """Where an engine layer's values are valid: not NaN, not the layer's
    no-data value, not MISSING_VALUE (compared as float32, as the engine
    compares them)."""
    cells = np.asarray(values, dtype=np.float32)
    return ((cells == cells) & (cells != np.float32(nodata)) &
            (cells != np.float32(MISSING_VALUE)))


INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1


def int32(value: Any, what: str = "an integer") -> int:
    """value as a C int32; OverflowError outside its range, never a wrap."""
    number = operator.index(value)
    if not INT32_MIN <= number <= INT32_MAX:
        raise OverflowError("%s of %d is outside the range of a 32-bit integer" % (what, number))
    return number


def c_text(value: Optional[bytes]) -> Optional[bytes]:
    """bytes for a char* argument; ValueError for a NUL inside, which C would
    take for the end of the text (a path cut short names another file)."""
    if value is not None and b"\0" in value:
        raise ValueError("a path or text with a NUL byte: %r" % value)
    return value


def _passed(value: Any) -> Any:
    return value


def _text_passed(value: Any) -> Any:
    # Bytes are a text going in; a buffer the engine writes into passes.
    return c_text(value) if isinstance(value, bytes) else value


# Every int32 and char* argument is checked before ctypes, which would wrap
# an integer and cut a text at its NUL without a word.
_CHECKS: Dict[Any, Callable[[Any], Any]] = {i32: int32, text: _text_passed}


class _CheckedLibrary:
    """The library's exports with their arguments checked; anything else is
    looked up in the library itself."""

    def __init__(self, library: ctypes.CDLL) -> None:
        self._library = library

    def __getattr__(self, name: str) -> Any:
        return getattr(self._library, name)


def _checked(function: Any, checks: List[Callable[[Any], Any]]) -> Callable[..., Any]:
    def call(*arguments: Any) -> Any:
        if len(arguments) != len(checks):
            return function(*arguments)  # ctypes says what is wrong
        return function(*[check(value) for check, value in zip(checks, arguments)])
    call.__name__ = function.__name__
    return call


lib: Any = _CheckedLibrary(_raw)
for _name, (_result, _arguments) in _PROTOTYPES.items():
    _function = getattr(_raw, _name)
    _function.restype = _result
    _function.argtypes = _arguments
    setattr(lib, _name, _checked(_function, [_CHECKS.get(a, _passed) for a in _arguments]))

version = lib.GetTessellaVersion().decode()
if int(version.split(".")[0]) != MAJOR:
    raise ImportError("%s is tessella %s; this package needs major version %d"
                      % (path, version, MAJOR))


def encode(value: Any) -> Optional[bytes]:
    """Paths and texts cross the boundary as bytes in the file-system encoding."""
    if value is None:
        return None
    return c_text(os.fsencode(value))


def last_failure() -> str:
    return (lib.GetLastFailure() or b"").decode("utf-8", "replace")


def fail(fallback: str) -> NoReturn:
    """Raises TessellaError with the engine's reason, or fallback when it gave
    none. Only for calls that clear the reason on entry (openings, saves,
    the streaming writer)."""
    raise TessellaError(last_failure() or fallback)


def fail_since(before: str, fallback: str) -> NoReturn:
    """The same for calls that may leave an earlier reason standing: a reason
    is taken only when it differs from the one before the call."""
    now = last_failure()
    raise TessellaError(now if now and now != before else fallback)
