"""Run by the install tests with the interpreter under test: makes a small
GeoTIFF, reads it through the installed package and prints where the package
and the library came from. Arguments: a scratch folder."""

import os
import sys

import numpy as np
from osgeo import gdal

import tessella

folder = sys.argv[1]
path = os.path.join(folder, "installed.tif")
cells = np.arange(12, dtype=np.int16).reshape(3, 4)
dataset = gdal.GetDriverByName("GTiff").Create(path, 4, 3, 1, gdal.GDT_Int16)
dataset.SetGeoTransform((10.0, 0.5, 0.0, 20.0, 0.0, -0.5))
dataset.GetRasterBand(1).WriteArray(cells)
dataset = None
with tessella.open(path) as opened:
    read = opened.read(1)
    if read.dtype != np.int16 or not np.array_equal(read, cells):
        sys.exit("the installed package read %r" % read)
    if opened.max != 11:
        sys.exit("the installed package's engine layer says max %r" % opened.max)
print(os.path.realpath(tessella.__file__))
print(os.path.realpath(tessella.library_path))
