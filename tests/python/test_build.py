"""Layers built from numpy arrays: the round trip through every save, the
statistics of a build, masks, and arrays the engine cannot take."""

import math
import os
import unittest

import numpy as np

import tessella
from support import ScratchCase, demo_file, same_floats
from support import tearDownModule  # noqa: F401

TRANSFORM = (500000.0, 30.0, 0.0, 4650000.0, 0.0, -30.0)


def sample_grid(rows=7, columns=9):
    grid = np.random.default_rng(7).normal(100, 40, (rows, columns)).astype(np.float32)
    grid[1, 2] = np.nan
    grid[3, 4] = -9999
    return grid


class RoundTrip(ScratchCase):
    def setUp(self):
        super().setUp()
        with tessella.open(demo_file("elevation.tif")) as layer:
            self.wkt = layer.crs_wkt

    def test_build_save_reopen_equal(self):
        grid = sample_grid()
        with tessella.from_array(grid, TRANSFORM, self.wkt) as built:
            self.assertTrue(same_floats(built.values, grid))
            built.save(self.path("grid.tif"))
            built.save_fast(self.path("grid.rlg"))
        for name in ("grid.tif", "grid.rlg"):
            with self.subTest(file=name), tessella.open(self.path(name)) as again:
                self.assertTrue(same_floats(again.values, grid))
                self.assertEqual(again.geotransform, TRANSFORM)
                self.assertEqual(again.crs_wkt != "", True)

    def test_a_non_contiguous_view_is_copied_in_order(self):
        grid = sample_grid(8, 10)
        view = grid[::2, ::3]
        with tessella.from_array(view) as built:
            self.assertTrue(same_floats(built.values, np.ascontiguousarray(view)))
        with tessella.from_array(grid.astype(np.float64).T) as built:
            self.assertTrue(same_floats(built.values, grid.T))

    def test_statistics_of_a_build(self):
        grid = sample_grid()
        with tessella.from_array(grid, nodata=grid[0, 0]) as built:
            valid = grid[(grid == grid) & (grid != -9999) & (grid != grid[0, 0])]
            self.assertEqual(built.min, valid.min())
            self.assertEqual(built.max, valid.max())
            self.assertEqual(built.histogram.sum(), valid.size)
            self.assertFalse(built.is_categorical, "a build is never categorical")
        with tessella.from_array(grid, normalise=True) as built:
            self.assertEqual((built.min, built.max), (0.0, 1.0))
        with tessella.from_array(grid) as built:
            self.assertEqual(built.nodata, -128.0, "a build keeps the engine's no-data value")

    def test_normalize_and_a_new_no_data_value(self):
        grid = np.array([[2, 4], [6, 10]], dtype=np.float32)
        with tessella.from_array(grid) as built:
            built.normalize()
            self.assertTrue(same_floats(built.values, (grid - 2) / np.float32(8)))
            self.assertEqual((built.min, built.max), (2.0, 10.0), "no new statistics pass")
            built.nodata = 0.5
            self.assertEqual(built.nodata, 0.5)
            # Rows go down the default geotransform: (0.5, 1.5) is column 0 of row 1.
            self.assertTrue(math.isnan(built.value_at(0.5, 1.5)), "0.5 is now missing")
            self.assertEqual(built.value_at(1.5, 0.5), 0.25)

    def test_bins_round_trip_through_a_byte_geotiff(self):
        codes = (np.arange(35, dtype=np.uint8) % 7 + 1).reshape(5, 7)
        with tessella.from_bins(codes, TRANSFORM) as built:
            self.assertFalse(built.has_values)
            self.assertTrue(np.array_equal(built.bins, codes))
            built.save(self.path("codes.tif"), as_float=False)
        with tessella.open_classified(self.path("codes.tif")) as again:
            self.assertTrue(np.array_equal(again.bins, codes))
            self.assertEqual(again.geotransform, TRANSFORM)

    def test_arrays_the_engine_cannot_take(self):
        for bad in (np.zeros(4), np.zeros((2, 2, 2)), [[1, 2], [3]]):
            with self.subTest(array=repr(bad)):
                with self.assertRaises(ValueError):
                    tessella.from_array(bad)
        with self.assertRaisesRegex(ValueError, "0..255"):
            tessella.from_bins(np.array([[1, 256]]))
        with self.assertRaisesRegex(ValueError, "6 terms"):
            tessella.from_array(np.zeros((2, 2)), geotransform=(1, 2, 3))


class Masks(ScratchCase):
    def test_a_data_mask_restricts_the_statistics_of_a_build(self):
        grid = np.arange(20, dtype=np.float32).reshape(4, 5)
        inside = np.zeros((4, 5), dtype=bool)
        inside[1:3, 1:4] = True
        with tessella.masked(inside):
            self.assertTrue(tessella.has_mask() and tessella.has_data_mask())
            self.assertEqual(tessella.mask_bounds(), (1, 1, 3, 2))
            self.assertTrue(tessella.is_masked(0, 0))
            self.assertFalse(tessella.is_masked(2, 2))
            with tessella.from_array(grid) as built:
                self.assertEqual((built.min, built.max), (grid[inside].min(), grid[inside].max()))
                # The engine hands out fractions only; counts made inside a mask
                # cannot be told from them, and the binding says so.
                with self.assertRaisesRegex(tessella.TessellaError, "mask"):
                    built.histogram
        self.assertFalse(tessella.has_mask())
        self.assertIsNone(tessella.mask_bounds())

    def test_a_mask_from_a_layer_and_a_union(self):
        cells = np.array([[1, 2, 3], [3, 2, np.nan]], dtype=np.float32)
        with tessella.from_array(cells) as layer:
            tessella.mask_from_layer(layer, 2)
            self.assertEqual(tessella.mask_bounds(), (1, 0, 1, 2))
            tessella.union_mask(layer, 3)
            self.assertEqual(tessella.mask_bounds(), (0, 0, 3, 2))
            self.assertFalse(tessella.has_data_mask(), "the mode stays off")
            tessella.set_mask_mode(True)
            self.assertTrue(tessella.has_data_mask())
            tessella.clear_mask()
            self.assertFalse(tessella.has_mask())

    def test_a_mask_that_is_not_a_grid(self):
        with self.assertRaises(ValueError):
            tessella.set_mask(np.ones(3))


if __name__ == "__main__":
    unittest.main()
