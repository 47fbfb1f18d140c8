"""Pictures as RGBA numpy arrays.

render(path, ...) and render(dataset, ...) paint a raster file through the
picture library, the one the program's `render` command calls: the same
options give the same picture, pixel for pixel, and the same files with
output=. render(layer, ...) paints any other layer (one built from an array,
bins) through the engine's display bitmap (render_layer: one bitmap row per
picture row, overlays drawn on completion), with the picture library's rule
for classes and its class colours."""

from __future__ import annotations

import contextlib
import ctypes
import os
from typing import Any, Iterable, Iterator, Optional, Sequence, Tuple, Union

import numpy as np

from . import _library as C
from . import _maps
from ._gdal_source import last_message, quiet
from .dataset import Dataset
from .errors import TessellaError
from .layer import Layer
from .overlay import Overlay


def default_class_colours(codes: Optional[Iterable[int]] = None) -> np.ndarray:
    """A class colour table: 256 entries 0x00RRGGBB indexed by code, in the
    picture library's colours. With codes (ascending, as a class picture
    shows them), the i-th code takes the library's i-th colour, as the
    program paints those codes; without, code k (1..253) takes colour k - 1.
    Codes 0, 254 and 255 are black unless listed."""
    lib = _maps.lib()
    table = np.zeros(256, dtype=np.int32)
    if codes is None:
        for code in range(1, 254):
            table[code] = lib.TessellaMapClassColour(code - 1)
        return table
    for index, code in enumerate(codes):
        table[int(code)] = lib.TessellaMapClassColour(index)
    return table


def _source_index(n, source):
    """The source cell under the centre of each of n picture cells."""
    i = np.arange(n, dtype=np.int64)
    return np.minimum((2 * i + 1) * source // (2 * n), source - 1).astype(np.int32)


def _sampled_values(layer, row_index, column_index):
    """The layer's values under the picture's pixels, missing cells NaN."""
    picked = layer.values[row_index][:, column_index]
    # The engine layer's own value: a dataset's .nodata is the file's, or
    # None when the file declares none and masked cells hold -1e10.
    picked[picked == np.float32(layer.engine_nodata)] = np.nan
    return picked


def _values_are_classes(layer, row_index, column_index):
    values = np.ascontiguousarray(_sampled_values(layer, row_index, column_index),
                                  dtype=np.float32)
    return bool(_maps.lib().TessellaMapValuesAreClasses(values.ctypes.data, values.shape[1],
                                                        values.shape[0]))


def _shown_codes(layer, row_index, column_index):
    """The class codes the picture shows, ascending (255, missing, aside)."""
    codes = np.unique(layer.bins[row_index][:, column_index])
    return codes[codes != 255].tolist()


def _pen(colour):
    if isinstance(colour, str):
        text = colour.lstrip("#")
        if len(text) != 6:
            raise ValueError("a colour is #RRGGBB, not %r" % colour)
        colour = int(text, 16)
    colour = int(colour) & 0xFFFFFF
    return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF)


def _option_text(value):
    """An option's value as the picture library reads it: flags as 1 or 0,
    pairs and lists joined by commas, numbers in their shortest exact text."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (tuple, list)):
        return ",".join(_option_text(v) for v in value)
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    return str(value)


def _map_options(source, output, options):
    yield "path", os.fspath(source)
    if output is not None:
        yield "output", os.fspath(output)
    for name, value in options.items():
        if value is None or value is False:
            continue
        if name in ("overlay", "overlays"):
            for overlay in [value] if isinstance(value, (str, os.PathLike)) else value:
                yield "overlay", _option_text(overlay)
            continue
        if name == "mask" and isinstance(value, (tuple, list)):
            if len(value) != 2:
                raise ValueError("mask is \"MASKPATH=VALUE\" or (MASKPATH, VALUE), not %r"
                                 % (value,))
            value = "%s=%s" % (os.fspath(value[0]), _option_text(value[1]))
        yield name.replace("_", "-"), _option_text(value)


def render_file(source: Union[str, bytes, os.PathLike],
                output: Optional[Union[str, bytes, os.PathLike]] = None,
                **options: Any) -> np.ndarray:
    """An (height, width, 4) uint8 RGBA picture of the raster at `source`,
    painted as `tessella render` paints it; with output=, written there too
    (with its legend for legend=True).

    The options are the command's, with underscores for dashes: width,
    classes, continuous, exact, ramp, colours (a colour file), range (MIN,
    MAX), stretch (LOW, HIGH), nodata_colour ("#RRGGBB"), checkerboard,
    overlays (texts "PATH[:LAYER][=#RRGGBB]"), labels, legend, mask
    ("MASKPATH=VALUE" or (MASKPATH, VALUE)), highlight (values).
    A malformed option raises ValueError naming it; a picture that cannot be
    made raises TessellaError, and leaves no file behind."""
    lib = _maps.lib()
    request = lib.TessellaMapCreate()
    if not request:
        raise MemoryError("no memory for a picture request")
    try:
        for name, text in _map_options(source, output, options):
            if not lib.TessellaMapSetOption(request, C.encode(name), C.encode(text)):
                raise ValueError(lib.TessellaMapGetFailure(request).decode("utf-8", "replace"))
        status = lib.TessellaMapPaint(request)
        if status != 0:
            reason = lib.TessellaMapGetFailure(request).decode("utf-8", "replace")
            raise (ValueError if status == 2 else TessellaError)(reason)
        w, h, stride = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        pixels = lib.TessellaMapGetPixels(request, ctypes.byref(w), ctypes.byref(h),
                                          ctypes.byref(stride))
        if not pixels:
            raise TessellaError("the picture's pixels cannot be read")
        rows = np.ctypeslib.as_array(ctypes.cast(pixels, C.c_uint8_p),
                                     shape=(h.value, stride.value))
        bgra = rows[:, : w.value * 4].reshape(h.value, w.value, 4)
        rgba = np.empty_like(bgra)
        rgba[:, :, :3] = bgra[:, :, 2::-1]
        rgba[:, :, 3] = bgra[:, :, 3]
        return rgba
    finally:
        lib.TessellaMapDispose(request)


# render_layer's own keywords, which a picture of the file has no use for.
_DISPLAY_ONLY = ("palette", "raw")


def _render_dataset(dataset, output=None, **options):
    """The dataset's file through the picture library: its chosen band, and
    the no-data value set on the dataset, if any."""
    source = dataset._src()  # raises for a closed dataset
    display_only = [name for name in _DISPLAY_ONLY if name in options]
    if not isinstance(options.get("colours", ""), (str, os.PathLike)):
        display_only.append("colours (a table)")
    if any(isinstance(o, Overlay) or isinstance(o, tuple)
           for o in options.get("overlays", ()) or ()):
        display_only.append("overlays (Overlay objects)")
    if display_only:
        raise TypeError("render(dataset) paints the file as the program does and takes its "
                        "options; %s belong to render_layer(dataset, ...)"
                        % ", ".join(display_only))
    gdal_dataset = getattr(source, "dataset", None)
    if dataset._nodata_set is None or gdal_dataset is None or "bands" in options:
        if dataset.band != 1 and "band" not in options and "bands" not in options:
            options["band"] = dataset.band
        return render_file(dataset.name, output, **options)
    options.setdefault("source_name", dataset.name)
    with _band_declaring(gdal_dataset, options.pop("band", dataset.band),
                         dataset._nodata_set) as path:
        return render_file(path, output, **options)


_carriers = 0


@contextlib.contextmanager
def _band_declaring(gdal_dataset: Any, band: int, nodata: float) -> Iterator[str]:
    """A VRT in GDAL's memory of the band declaring the no-data value set on
    the dataset: that value is no part of the file, and the picture library
    reads only what a file says, as the program does. Removed on leaving."""
    from osgeo import gdal

    global _carriers
    _carriers += 1
    path = "/vsimem/tessella_nodata_band%d_%d_%d.vrt" % (band, os.getpid(), _carriers)
    with quiet():
        vrt = gdal.Translate(path, gdal_dataset, format="VRT", bandList=[band])
        reason = last_message()
    if vrt is None:
        raise TessellaError("cannot select band %d: %s" % (band, reason))
    try:
        vrt.GetRasterBand(1).SetNoDataValue(nodata)
        vrt = None  # written on closing
        yield path
    finally:
        vrt = None
        gdal.Unlink(path)


def render(source: Any, *arguments: Any, **options: Any) -> np.ndarray:
    """A picture as an (height, width, 4) uint8 RGBA array: of a raster file
    (a path, or an open Dataset) through the picture library, as the program
    paints it (see render_file), or of another Layer through the engine's
    display (see render_layer)."""
    if isinstance(source, (str, bytes, os.PathLike)):
        return render_file(source, *arguments, **options)
    if isinstance(source, Dataset):
        return _render_dataset(source, *arguments, **options)
    return render_layer(source, *arguments, **options)


def render_layer(layer: Layer, width: Optional[int] = None, classes: Optional[bool] = None,
                 colours: Any = None, palette: Any = None,
                 overlays: Iterable[Union[Overlay, Tuple[Overlay, Union[str, int]]]] = (),
                 highlight: Optional[Sequence[float]] = None, raw: bool = False) -> np.ndarray:
    """An (height, width, 4) uint8 RGBA picture of the layer through the
    engine's display bitmap.

    width defaults to the layer's; the height keeps the aspect. classes
    (default: the layer has no values, or the picture library's rule takes
    the values the picture shows for class codes) paints the bins through
    colours (256 entries 0x00RRGGBB indexed by code; default: the library's
    class colours for the codes the picture shows); otherwise the
    values, scaled to 0..1 by the layer's range, go through the grey palette
    (256 entries 0x00RRGGBB, or the engine's greys). overlays: Overlay
    objects or (Overlay, colour) pairs, colour "#RRGGBB" or 0xRRGGBB; the
    engine's display list holds them for this picture only (it is emptied
    before and after).
    highlight: values whose cells keep their colour; others are washed out.
    The alpha is 255 throughout: the engine's fourth pixel byte is no
    opacity. raw=True gives the engine's own pixel bytes instead (blue,
    green, red, fourth)."""
    handle = layer.handle
    rows, columns = layer.shape
    if rows <= 0 or columns <= 0:
        raise TessellaError("the layer has no cells to render")
    width = columns if width is None else int(width)
    if width < 1:
        raise ValueError("a picture is at least 1 pixel wide, not %d" % width)
    height = max(1, (width * rows + columns // 2) // columns)
    if width > 0x7FFFFFFF or height > 0x7FFFFFFF or width * height * 4 > 1 << 34:
        raise TessellaError("a picture of %d x %d pixels is too large" % (width, height))
    column_index = _source_index(width, columns)
    row_index = _source_index(height, rows)
    if classes is None:
        classes = not layer.has_values or _values_are_classes(layer, row_index, column_index)
    if classes and layer.has_values:
        layer.mark_classified()

    if colours is None:
        table = default_class_colours(_shown_codes(layer, row_index, column_index)
                                      if classes else None)
    else:
        table = np.asarray(colours, dtype=np.int32)
    if classes and table.shape != (256,):
        raise ValueError("a class colour table has 256 entries")
    table = np.ascontiguousarray(table)
    greys = None
    if palette is not None:
        greys = np.ascontiguousarray(palette, dtype=np.uint32)
        if greys.shape != (256,):
            raise ValueError("a grey palette has 256 entries")

    pens = []
    for item in overlays:
        overlay, colour = (item, 0xC00000) if isinstance(item, Overlay) else item
        pens.append((overlay.pointer, _pen(colour)))

    def sampled_values():
        return _sampled_values(layer, row_index, column_index)

    # The live row (for highlight) holds the cells' values, or their codes
    # for a layer of bins only.
    live = None
    if classes:
        codes = np.ascontiguousarray(layer.bins[row_index][:, column_index])
        if highlight:
            live = sampled_values() if layer.has_values else codes.astype(np.float32)
    else:
        picked = sampled_values()
        low, high = np.float32(layer.min), np.float32(layer.max)
        span = high - low
        with np.errstate(all="ignore"):
            scaled = (picked - low) / span if span > 0 else np.zeros_like(picked)
        # Missing cells go in as the engine's marker: the display's checkerboard.
        scaled[~C.valid_cells(picked, layer.engine_nodata)] = np.float32(C.MISSING_VALUE)
        scaled = np.ascontiguousarray(scaled, dtype=np.float32)
        if highlight:
            live = picked
    if live is not None:
        live = np.ascontiguousarray(live, dtype=np.float32)

    bitmap = None
    before = C.last_failure()
    C.lib.ClearOverlays()
    try:
        for pointer, pen in pens:
            C.lib.AddOverlay(pointer, pen)
        if highlight:
            items = [float(v) for v in highlight]
            C.lib.LayerLiveReport(handle, items[0])
            for value in items[1:]:
                C.lib.LayerLiveReportAddItem(value)
        C.lib.StartBuildClassifiedBitmap(width, height)
        if greys is not None:
            C.lib.SetGrayScaleColors(greys.ctypes.data)
        for j in range(height):
            live_row = live[j].ctypes.data if live is not None else None
            if classes:
                C.lib.AddClassifiedBitmapRow(codes[j].ctypes.data, table.ctypes.data, None,
                                             live_row, None)
            else:
                C.lib.AddGrayBitmapRow(scaled[j].ctypes.data, None, live_row, None)
        t = layer.geotransform
        bitmap = C.lib.CompleteBuildBitmap(t[0], t[3], t[1] * columns / width,
                                           t[5] * rows / height)
        if not bitmap:
            C.fail_since(before, "cannot make a picture of %d x %d pixels" % (width, height))
        w, h, stride = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        pixels = C.lib.GetBitmapPixels(bitmap, ctypes.byref(w), ctypes.byref(h),
                                       ctypes.byref(stride))
        if not pixels:
            raise TessellaError("the picture's pixels cannot be read")
        raw_pixels = np.ctypeslib.as_array(ctypes.cast(pixels, C.c_uint8_p),
                                    shape=(h.value, stride.value))
        pixels = raw_pixels[:, : w.value * 4].reshape(h.value, w.value, 4)
        if raw:
            return pixels.copy()
        rgba = np.empty_like(pixels)
        rgba[:, :, :3] = pixels[:, :, 2::-1]
        rgba[:, :, 3] = 255
        return rgba
    finally:
        if bitmap:
            C.lib.DisposeLayerBitmap(bitmap)
        C.lib.ClearOverlays()
