"""tessella.save: every numeric type kept as it is, read back by GDAL and by
rasterio with what the file says; refusals that leave an earlier file as
it was."""

import os
import unittest

import numpy as np
from osgeo import gdal

import tessella
from support import ScratchCase

try:
    import rasterio
except ImportError:  # a test dependency only
    rasterio = None

TRANSFORM = (500000.0, 10.0, 0.0, 4600000.0, 0.0, -10.0)


def cells_of_type(dtype):
    """Values only the type holds: its extremes, and past float32 for wide ones."""
    info = np.iinfo(dtype) if np.dtype(dtype).kind in "iu" else np.finfo(dtype)
    cells = np.arange(20).reshape(4, 5).astype(dtype)
    cells[0, 0], cells[3, 4] = info.min, info.max
    if np.dtype(dtype) in (np.float64, np.int64, np.uint64, np.int32, np.uint32):
        cells[1, 1] = info.max - 1 if np.dtype(dtype).kind in "iu" else 1 + 2 ** -40
    return cells


class Save(ScratchCase):
    TYPES = ["int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
             "float32", "float64", "complex64"]

    def test_every_type_is_kept(self):
        for dtype in self.TYPES:
            with self.subTest(dtype=dtype):
                path = self.path(dtype + ".tif")
                cells = cells_of_type(dtype) if dtype != "complex64" else \
                    (np.arange(20) * (1 + 1j)).reshape(4, 5).astype(dtype)
                tessella.save(path, cells, transform=TRANSFORM, crs="EPSG:32631", nodata=7)
                with tessella.open(path) as back:
                    self.assertEqual(back.dtype, np.dtype(dtype))
                    self.assertTrue(np.array_equal(back.read(1), cells))
                    self.assertEqual(back.geotransform, TRANSFORM)
                    self.assertEqual(back.crs.to_epsg(), 32631)
                    self.assertEqual(back.nodata, 7)
                opened = gdal.Open(path)  # the band lives only as long as its dataset
                raw = opened.GetRasterBand(1).ReadAsArray()
                self.assertTrue(np.array_equal(raw.view(cells.dtype) if dtype == "int8" else raw,
                                               cells))
                opened = None

    @unittest.skipIf(rasterio is None, "rasterio (python3-rasterio) is not installed")
    def test_rasterio_reads_what_was_saved(self):
        from affine import Affine

        cells = np.stack([cells_of_type("uint16"), cells_of_type("uint16")[::-1]])
        path = self.path("bands.tif")
        tessella.save(path, cells, transform=Affine.from_gdal(*TRANSFORM), crs=32631, nodata=3,
                      scales=[0.5, 2], offsets=[1, -1], descriptions=["red", "near infrared"])
        with rasterio.open(path) as theirs:
            self.assertTrue(np.array_equal(theirs.read(), cells))
            self.assertEqual(theirs.dtypes, ("uint16", "uint16"))
            self.assertEqual(theirs.transform, Affine.from_gdal(*TRANSFORM))
            self.assertEqual(theirs.crs.to_epsg(), 32631)
            self.assertEqual(theirs.nodatavals, (3.0, 3.0))
            self.assertEqual(theirs.scales, (0.5, 2.0))
            self.assertEqual(theirs.offsets, (1.0, -1.0))
            self.assertEqual(theirs.descriptions, ("red", "near infrared"))

    def test_a_datasets_meta_saves_its_like(self):
        first = self.path("first.tif")
        tessella.save(first, cells_of_type("int32"), transform=TRANSFORM, crs=32631, nodata=-1)
        with tessella.open(first) as dataset:
            again = self.path("again.tif")
            tessella.save(again, dataset.read(1) // 2, **dataset.meta)
            with self.assertRaisesRegex(ValueError, "width 5"):
                tessella.save(again, np.zeros((4, 6), np.int32), **dataset.profile)
            with tessella.open(again) as back:
                self.assertEqual(back.meta, dataset.meta)

    def test_complex_integers_keep_their_type_through_the_meta(self):
        """numpy has no complex integers: they are named as rasterio names
        them, read exactly, and saved from the meta as the same type."""
        cases = [(gdal.GDT_CInt16, "complex_int16", 2 ** 15 - 1),
                 (gdal.GDT_CInt32, "complex_int32", 2 ** 30 + 1)]  # past float32
        for gdal_type, name, big in cases:
            with self.subTest(name):
                cells = (np.arange(20).reshape(4, 5) * (1 - 2j)).astype(np.complex128)
                cells[0, 0] = complex(big, -big)
                path = self.path(name + ".tif")
                made = gdal.GetDriverByName("GTiff").Create(path, 5, 4, 1, gdal_type)
                made.GetRasterBand(1).WriteArray(cells)
                made = None
                with tessella.open(path) as dataset:
                    self.assertEqual(dataset.dtypes, (name,))
                    self.assertEqual(dataset.meta["dtype"], name)
                    read = dataset.read(1)
                    np.testing.assert_array_equal(read, cells)
                    again = self.path("again_" + name + ".tif")
                    tessella.save(again, read, **dataset.meta)
                back = gdal.Open(again)
                self.assertEqual(back.GetRasterBand(1).DataType, gdal_type)
                np.testing.assert_array_equal(
                    back.GetRasterBand(1).ReadAsArray(buf_type=gdal.GDT_CFloat64), cells)
                back = None
                with self.assertRaisesRegex(ValueError, "complex integers"):
                    tessella.save(again, read + 0.5j, dtype=name)

    def test_masked_cells_become_nodata_and_dtype_converts_when_values_stay(self):
        cells = np.ma.MaskedArray(np.arange(6.0).reshape(2, 3), mask=[[0, 1, 0], [0, 0, 1]])
        path = self.path("masked.tif")
        tessella.save(path, cells, nodata=255, dtype="uint8")
        with tessella.open(path) as back:
            self.assertEqual(back.dtype, np.uint8)
            read = back.read(1, masked=True)
            self.assertEqual(read.mask.tolist(), cells.mask.tolist())
            self.assertEqual(read.filled(255).tolist(), [[0, 255, 2], [3, 4, 255]])

    def test_a_save_replaces_the_earlier_set_as_the_program_does(self):
        """The companions the new set lacks go, the replaced files' mode is
        kept, a link is written through, and nothing is left beside them."""
        earlier = dict(array=np.ones((2, 3), np.float32), crs="EPSG:4326", driver="EHdr")
        new = dict(array=np.zeros((3, 2), np.float32), driver="EHdr")

        def restrict(folder):
            for name in ("x.flt", "x.hdr"):
                os.chmod(os.path.join(folder, name), 0o640)

        def link(folder):
            os.mkdir(os.path.join(folder, "elsewhere"))
            os.symlink(os.path.join(folder, "x.flt"), os.path.join(folder, "elsewhere", "x.flt"))
            return os.path.join(folder, "elsewhere", "x.flt")

        # (what, prepare(folder) -> the path saved to or None, the mode expected)
        cases = [("stale projection", lambda folder: None, 0o644),
                 ("mode 0640", restrict, 0o640),
                 ("through a link", link, 0o644)]
        self.addCleanup(os.umask, os.umask(0o022))
        for what, prepare, mode in cases:
            with self.subTest(what):
                folder = self.path(what)
                os.mkdir(folder)
                path = os.path.join(folder, "x.flt")
                tessella.save(path, **earlier)
                tessella.save(prepare(folder) or path, **new)
                for name in ("x.flt", "x.hdr"):
                    self.assertEqual(os.stat(os.path.join(folder, name)).st_mode & 0o7777, mode)
                with tessella.open(path) as back:
                    self.assertEqual(back.read(1).shape, (3, 2))
                if what == "through a link":
                    self.assertTrue(os.path.islink(os.path.join(folder, "elsewhere", "x.flt")))
                    self.assertEqual(os.listdir(os.path.join(folder, "elsewhere")), ["x.flt"])
                self.assertEqual(sorted(n for n in os.listdir(folder) if n != "elsewhere"),
                                 ["x.flt", "x.hdr"])

    def test_another_datasets_companions_under_the_same_stem_are_kept(self):
        grid = self.path("x.flt")
        tessella.save(grid, np.ones((2, 2), np.float32), driver="EHdr", crs="EPSG:4326")
        ascii_grid = self.path("x.asc")
        tessella.save(ascii_grid, np.ones((2, 2), np.int16), crs="EPSG:4326")
        with open(self.path("x.prj"), "rb") as f:
            projection = f.read()
        tessella.save(ascii_grid, np.zeros((2, 2), np.int16))  # no projection of its own
        self.assertEqual(sorted(os.listdir(self.dir)), ["x.asc", "x.flt", "x.hdr", "x.prj"])
        with open(self.path("x.prj"), "rb") as f:
            self.assertEqual(f.read(), projection)
        with tessella.open(grid) as back:
            self.assertEqual(back.read(1).tolist(), [[1, 1], [1, 1]])

    def test_gdals_in_memory_files_are_saved_and_opened(self):
        """A /vsimem/ path is written in memory, its companions beside it,
        and a refused save leaves the earlier file as it was."""
        folder = "/vsimem/tessella-test-%d" % os.getpid()
        self.addCleanup(lambda: [gdal.Unlink(folder + "/" + n) for n in gdal.ReadDir(folder) or []])
        grid = np.arange(6, dtype=np.int16).reshape(2, 3)
        tessella.save(folder + "/g.asc", grid, crs="EPSG:4326", transform=(0, 1, 0, 2, 0, -1))
        self.assertEqual(sorted(gdal.ReadDir(folder)), ["g.asc", "g.prj"])
        with tessella.open(folder + "/g.asc") as back:
            np.testing.assert_array_equal(back.read(1), grid)
        with self.assertRaises((TypeError, ValueError, tessella.TessellaError)):
            tessella.save(folder + "/g.asc", np.array([[1e40]]), dtype=np.float32)
        with tessella.open(folder + "/g.asc") as back:
            np.testing.assert_array_equal(back.read(1), grid)
        self.assertFalse([n for n in gdal.ReadDir("/vsimem") or [] if "tessella-save" in n])

    def test_refusals_leave_the_earlier_file(self):
        path = self.path("kept.tif")
        tessella.save(path, np.ones((2, 2), np.int16))
        with open(path, "rb") as f:
            before = f.read()
        cases = [
            ("float16", ValueError, dict(array=np.zeros((2, 2), np.float16))),
            ("text cells", TypeError, dict(array=np.array([["a", "b"]]))),
            ("objects", TypeError, dict(array=np.array([[None, 1]], dtype=object))),
            ("300 as uint8", ValueError, dict(array=np.array([[300]]), dtype="uint8")),
            ("0.5 as int16", ValueError, dict(array=np.array([[0.5]]), dtype="int16")),
            # Narrowing within one kind: float64 to float32, int64 to int32.
            ("1e40 as float32", ValueError, dict(array=np.array([[1e40]]), dtype="float32")),
            ("2**40 as int32", ValueError, dict(array=np.array([[2 ** 40]]), dtype="int32")),
            ("nodata outside the type", ValueError, dict(array=np.zeros((2, 2), np.uint8),
                                                          nodata=-1)),
            ("masked without nodata", ValueError, dict(array=np.ma.masked_equal([[1, 2]], 1))),
            ("1-D", ValueError, dict(array=np.zeros(4))),
            ("transform of 5 terms", ValueError, dict(array=np.zeros((2, 2)),
                                                       transform=(1, 2, 3, 4, 5))),
            ("no such system", ValueError, dict(array=np.zeros((2, 2)), crs="nonsense")),
            ("no such driver", ValueError, dict(array=np.zeros((2, 2)), driver="NoSuch")),
            ("3 bands as ASCII", tessella.TessellaError, dict(array=np.zeros((3, 2, 2)),
                                                       driver="AAIGrid")),
            ("thirds as ASCII digits", ValueError, dict(array=np.array([[1 / 3, 2.0]]),
                                                      driver="AAIGrid")),
        ]
        for what, error, arguments in cases:
            with self.subTest(what), self.assertRaises(error):
                tessella.save(path, **arguments)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), before, what)
        self.assertEqual(sorted(os.listdir(self.dir)), ["kept.tif"])
        with self.assertRaises(ValueError):
            tessella.save(path + "\0x.tif", np.zeros((2, 2)))


if __name__ == "__main__":
    unittest.main()
