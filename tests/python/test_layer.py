"""Opened layers: every property against the C interface's own answers, the
closed-layer guard, and failures that carry the engine's reason."""

import ctypes
import math
import os
import pathlib
import unittest

import numpy as np

import tessella
from support import C, ScratchCase, c_byte_rows, c_rows, c_size, demo_file, same_floats
from support import tearDownModule  # noqa: F401  (removes the demo folder)


def c_answers(handle):
    transform = (ctypes.c_double * 6)()
    C.GetLayerAffineTransform(handle, transform)
    wkt = ctypes.create_string_buffer(C.GetLayerProjectionLength(handle))
    C.GetLayerProjection(handle, wkt)
    low, high = ctypes.c_float(), ctypes.c_float()
    C.GetLayerValueRange(handle, ctypes.byref(low), ctypes.byref(high))
    distribution = (ctypes.c_float * 128)()
    C.GetLayerDistribution(handle, distribution)
    flags = (ctypes.c_uint16 * 1000)()
    C.LayerGetCategories(handle, flags)
    return {
        "shape": c_size(handle),
        "engine_nodata": C.LayerGetNoData(handle),
        "geotransform": tuple(transform),
        "crs_wkt": wkt.value.decode(),
        "min": low.value,
        "max": high.value,
        "distribution": np.frombuffer(distribution, dtype=np.float32).copy(),
        "is_categorical": bool(C.LayerIsCategorical(handle)),
        "categories": [k for k in range(1000) if flags[k]],
    }


class OpenedLayers(unittest.TestCase):
    CASES = [("elevation.tif", False), ("elevation.rlg", False), ("elevation.flt", False),
             ("elevation.asc", False), ("classes.tif", False), ("classes.tif", True)]

    def test_properties_match_the_c_interface(self):
        for name, classified in self.CASES:
            with self.subTest(file=name, classified=classified):
                opener = tessella.open_classified if classified else tessella.open
                with opener(demo_file(name)) as layer:
                    expected = c_answers(layer.handle)
                    for key, value in expected.items():
                        got = getattr(layer, key)
                        got = got() if callable(got) else got
                        if isinstance(value, np.ndarray):
                            self.assertTrue(same_floats(got, value), key)
                        elif isinstance(value, float) and math.isnan(value):
                            self.assertTrue(math.isnan(got), key)
                        else:
                            self.assertEqual(got, value, key)
                    if classified:
                        self.assertFalse(layer.has_values)
                        with self.assertRaisesRegex(tessella.TessellaError, "bins only"):
                            layer.values
                    else:
                        self.assertTrue(same_floats(layer.values, c_rows(layer.handle)))
                        layer.mark_classified()
                    bins = layer.bins
                    self.assertEqual(bins.dtype, np.uint8)
                    self.assertTrue(np.array_equal(bins, c_byte_rows(layer.handle)))
                    self.assertTrue(bins.any(), "bins of the demo's classes are not all 0")

    def test_paths_as_text_bytes_and_path_objects(self):
        name = demo_file("elevation.tif")
        for path in (name, os.fsencode(name), pathlib.Path(name)):
            with self.subTest(path=repr(path)), tessella.open(path) as layer:
                self.assertEqual(layer.shape, (240, 320))

    def test_histogram_counts_give_the_distribution(self):
        with tessella.open(demo_file("elevation.tif")) as layer:
            counts = layer.histogram
            values = layer.values
            valid = (values == values) & (values != layer.nodata) & (values != -9999)
            self.assertEqual(counts.sum(), valid.sum())
            self.assertTrue(same_floats(counts / np.float32(counts.max()), layer.distribution))
            self.assertGreater((counts > 0).sum(), 10)

    def test_histogram_refuses_stale_statistics(self):
        with tessella.open(demo_file("elevation.tif")) as layer:
            layer.nodata = float(layer.values[0, 0])
            with self.assertRaisesRegex(tessella.TessellaError, "last statistics pass"):
                layer.histogram

    def test_grids_into_arrays_of_the_caller(self):
        with tessella.open(demo_file("elevation.tif")) as layer:
            out = np.full(layer.shape, 7, dtype=np.float32)
            self.assertIs(layer.read_values(out), out)
            self.assertTrue(same_floats(out, layer.values))
            codes = np.full(layer.shape, 7, dtype=np.uint8)
            self.assertTrue(np.array_equal(layer.read_bins(codes), np.zeros(layer.shape)))
            rows, columns = layer.shape
            for bad in (np.zeros((rows, columns)), np.zeros((columns, rows), np.float32),
                        np.zeros((rows, 2 * columns), np.float32)[:, ::2], [[0.0]]):
                with self.subTest(out=getattr(bad, "shape", bad)):
                    with self.assertRaisesRegex(ValueError, "C-contiguous float32"):
                        layer.read_values(bad)

    def test_queries_at_map_positions(self):
        with tessella.open(demo_file("classes.tif")) as layer:
            layer.mark_classified()
            t = layer.geotransform
            rows, columns = layer.shape
            for column, row in [(0, 0), (columns - 1, rows - 1), (17, 101), (200, 3)]:
                x = t[0] + (column + 0.5) * t[1]
                y = t[3] + (row + 0.5) * t[5]
                self.assertEqual(layer.value_at(x, y), C.LayerGetPointDataXY(layer.handle, column, row))
                self.assertEqual(layer.class_at(x, y), C.LayerGetPointClassXY(layer.handle, column, row))
            outside = (t[0] - t[1], t[3])
            self.assertTrue(math.isnan(layer.value_at(*outside)))
            self.assertEqual(layer.class_at(*outside), 0)


class ClosedLayers(unittest.TestCase):
    def test_every_call_on_a_closed_layer_raises(self):
        layer = tessella.open(demo_file("elevation.tif"))
        layer.close()
        layer.close()  # twice is fine
        self.assertTrue(layer.closed)
        calls = {
            "shape": lambda: layer.shape, "nodata": lambda: layer.nodata,
            "geotransform": lambda: layer.geotransform, "crs_wkt": lambda: layer.crs_wkt,
            "min": lambda: layer.min, "max": lambda: layer.max,
            "histogram": lambda: layer.histogram, "distribution": lambda: layer.distribution,
            "is_categorical": lambda: layer.is_categorical, "values": lambda: layer.values,
            "bins": lambda: layer.bins, "categories": layer.categories,
            "value_at": lambda: layer.value_at(0, 0), "class_at": lambda: layer.class_at(0, 0),
            "save": lambda: layer.save("never.tif"), "save_fast": lambda: layer.save_fast("x"),
            "render": lambda: tessella.render(layer), "enter": lambda: layer.__enter__(),
            "mask": lambda: tessella.mask_from_layer(layer, 1),
        }
        for name, call in calls.items():
            with self.subTest(call=name):
                with self.assertRaisesRegex(tessella.ClosedLayerError, "closed"):
                    call()
        self.assertFalse(os.path.exists("never.tif"))

    def test_the_with_block_closes(self):
        with tessella.open(demo_file("elevation.tif")) as layer:
            pass
        self.assertTrue(layer.closed)
        self.assertIn("closed", repr(layer))


class Failures(ScratchCase):
    def test_failures_carry_the_engine_reason(self):
        missing = self.path("missing.tif")
        with self.assertRaises(tessella.TessellaError) as caught:
            tessella.open(missing)
        self.assertIn("cannot open '%s'" % missing, str(caught.exception))
        self.assertIn("No such file", str(caught.exception))

        text = self.path("notes.tif")
        with open(text, "w") as out:
            out.write("not a raster\n")
        with self.assertRaisesRegex(tessella.TessellaError, "cannot open '%s'" % text):
            tessella.open_classified(text)

        with tessella.open(demo_file("elevation.tif")) as layer:
            target = self.path("no/such/folder/out.tif")
            with self.assertRaises(tessella.TessellaError) as caught:
                layer.save(target)
            self.assertIn("no/such/folder", str(caught.exception))
            with self.assertRaises(tessella.TessellaError):
                layer.save_fast(self.path("no/such/folder/out.rlg"))
        self.assertEqual(os.listdir(self.dir), ["notes.tif"])

    def test_a_classified_layer_has_no_fast_save(self):
        with tessella.open_classified(demo_file("classes.tif")) as layer:
            with self.assertRaisesRegex(tessella.TessellaError, "bins only"):
                layer.save_fast(self.path("x.rlg"))
        self.assertFalse(os.path.exists(self.path("x.rlg")))


if __name__ == "__main__":
    unittest.main()
