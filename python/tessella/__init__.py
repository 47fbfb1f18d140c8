"""Tessella from Python: layers as numpy arrays, over the C library (ctypes),
and datasets shaped like rasterio's.

    import tessella
    with tessella.open("elevation.tif") as dataset:
        cells = dataset.read(1)        # the file's data type, shape (rows, columns)
        row, col = dataset.index(x, y)
        print(dataset.crs, dataset.transform, dataset.nodata)
        print(dataset.min, dataset.max, dataset.value_at(x, y))   # the engine's layer

Failures raise TessellaError carrying the engine's reason (GetLastFailure).
Every call is made from one thread: the engine keeps one mask, one display
bitmap, one overlay list, one streaming save and one transformation.
"""

from . import _library
from .coordinates import from_wgs84, to_wgs84
from .errors import ClosedLayerError, TessellaError
from .dataset import BoundingBox, Dataset, open
from .layer import Layer, from_array, from_bins, open_classified
from .mask import (clear_mask, has_data_mask, has_mask, is_masked, mask_bounds, mask_from_layer,
                   masked, set_mask, set_mask_mode, union_mask)
from .overlay import Overlay, Point, open_overlay
from .render import default_class_colours, render, render_file, render_layer
from .saving import save
from .windows import Window, from_bounds
from .writer import Writer

__version__ = _library.version
library_path = _library.path

__all__ = [
    "BoundingBox", "ClosedLayerError", "Dataset", "Layer", "Overlay", "Point", "TessellaError",
    "Window", "Writer", "clear_mask", "from_bounds",
    "default_class_colours", "from_array", "from_bins", "from_wgs84", "has_data_mask",
    "has_mask", "is_masked", "library_path", "mask_bounds", "mask_from_layer", "masked",
    "open", "open_classified", "open_overlay", "render", "render_file", "render_layer", "save",
    "set_mask", "set_mask_mode",
    "to_wgs84", "union_mask",
]
