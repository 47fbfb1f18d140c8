"""Rendering to RGBA arrays, overlays as iterables, and positions to and
from WGS84, each against the engine's own answers."""

import ctypes
import math
import unittest

import numpy as np

import tessella
from support import C, ScratchCase, demo_file
from support import tearDownModule  # noqa: F401


def rgb(colour):
    return [colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF]


class Rendering(ScratchCase):
    def test_grey_cells_take_their_palette_entry(self):
        # Index i of the palette is the red byte, 255 - i the green.
        palette = np.array([i << 16 | (255 - i) << 8 | 7 for i in range(256)], dtype=np.uint32)
        cells = np.array([[0, 0.25, 0.5, 1], [1, np.nan, -9999, 0.75]], dtype=np.float32)
        with tessella.from_array(cells) as layer:
            picture = tessella.render(layer, palette=palette)
        self.assertEqual(picture.shape, (2, 4, 4))
        self.assertEqual(picture.dtype, np.uint8)
        expected = {(0, 0): 0, (0, 1): 63, (0, 2): 127, (0, 3): 255, (1, 0): 255, (1, 3): 191}
        for (row, column), index in expected.items():
            self.assertEqual(picture[row, column].tolist(), [index, 255 - index, 7, 255],
                             (row, column))
        for column in (1, 2):
            pixel = picture[1, column]
            self.assertEqual(pixel[0], pixel[1], "a missing cell is a grey checker, not ramp")
        self.assertTrue((picture[:, :, 3] == 255).all())

    def test_a_masked_cell_of_a_file_without_nodata_is_missing(self):
        # The file declares no no-data value; its own mask hides one cell,
        # which the engine holds as -1e10. Painted as data, it would take the
        # ramp's darkest entry instead of the checker.
        from osgeo import gdal
        path = self.path("masked.tif")
        dataset = gdal.GetDriverByName("GTiff").Create(path, 4, 2, 1, gdal.GDT_Float32)
        dataset.GetRasterBand(1).WriteArray(np.arange(8, dtype=np.float32).reshape(2, 4) + 0.5)
        dataset.CreateMaskBand(gdal.GMF_PER_DATASET)
        mask = np.full((2, 4), 255, dtype=np.uint8)
        mask[1, 2] = 0
        dataset.GetRasterBand(1).GetMaskBand().WriteArray(mask)
        dataset = None
        palette = np.array([i << 16 | (255 - i) << 8 | 7 for i in range(256)], dtype=np.uint32)
        with tessella.open(path) as layer:
            self.assertIsNone(layer.nodata)
            picture = tessella.render_layer(layer, palette=palette)
        pixel = picture[1, 2]
        self.assertEqual(pixel[0], pixel[1], "a masked cell is a grey checker, not ramp")
        self.assertEqual(picture[0, 0].tolist(), [0, 255, 7, 255])

    def test_class_cells_take_their_table_colour(self):
        table = np.zeros(256, dtype=np.int32)
        table[1:4] = [0x102030, 0xA0B0C0, 0xFF0080]
        codes = np.array([[1, 2], [3, 1]], dtype=np.uint8)
        with tessella.from_bins(codes) as layer:
            picture = tessella.render(layer, colours=table)
            raw = tessella.render(layer, colours=table, raw=True)
        for row in range(2):
            for column in range(2):
                colour = int(table[codes[row, column]])
                self.assertEqual(picture[row, column, :3].tolist(), rgb(colour))
                self.assertEqual(raw[row, column, :3].tolist(), rgb(colour)[::-1])

    def test_highlighted_codes_keep_their_colour_and_the_rest_wash_out(self):
        table = np.zeros(256, dtype=np.int32)
        table[1:3] = [0x102030, 0xA0B0C0]
        codes = np.array([[1, 2]], dtype=np.uint8)
        with tessella.from_bins(codes) as layer:
            picture = tessella.render(layer, colours=table, highlight=[1])
        self.assertEqual(picture[0, 0, :3].tolist(), [0x10, 0x20, 0x30])
        # Three quarters of the way to white, per byte: c + 3 (255 - c) / 4.
        self.assertEqual(picture[0, 1, :3].tolist(),
                         [c + 3 * (255 - c) // 4 for c in (0xA0, 0xB0, 0xC0)])

    def test_a_narrower_picture_keeps_the_aspect(self):
        with tessella.open(demo_file("elevation.tif")) as layer:
            picture = tessella.render_layer(layer, width=80)
            with self.assertRaisesRegex(ValueError, "1 pixel"):
                tessella.render_layer(layer, width=0)
        self.assertEqual(picture.shape, (60, 80, 4))

    def test_overlays_are_drawn_in_their_colour_and_then_cleared(self):
        with tessella.open(demo_file("elevation.tif")) as layer:
            plain = tessella.render_layer(layer)
            contours = tessella.open_overlay(demo_file("contours.shp"))
            drawn = tessella.render_layer(layer, overlays=[(contours, "#FF0000")])
            again = tessella.render_layer(layer)
        red = np.all(drawn[:, :, :3] == [255, 0, 0], axis=2)
        self.assertGreater(red.sum(), 100)
        self.assertFalse(np.all(plain[:, :, :3] == [255, 0, 0], axis=2).any())
        self.assertTrue(np.array_equal(plain, again), "the display list is emptied after")
        self.assertTrue(np.array_equal(drawn[~red], plain[~red]))


class Overlays(unittest.TestCase):
    def c_points(self, pointer):
        points = []
        point = C.FirstOverlayPoint(pointer, b"height", b"name")
        while point:
            name = ctypes.create_string_buffer(C.GetOverlayPointNameLength(point))
            C.GetOverlayPointName(point, name)
            points.append((C.GetOverlayPointX(point), C.GetOverlayPointY(point),
                           C.GetOverlayPointData(point), name.value.decode()))
            point = C.NextOverlayPoint(point)
        return points

    def test_points_and_paths_match_the_c_walk(self):
        overlay = tessella.open_overlay(demo_file("features.gpkg"))
        points = list(overlay.points("height", "name"))
        self.assertEqual([tuple(p) for p in points],
                         self.c_points(C.OpenOverlay(demo_file("features.gpkg").encode())))
        self.assertEqual([p.name for p in points], ["North hill", "South knoll", "Lookout"])
        self.assertEqual(points[0].value, 1225)
        self.assertEqual(list(overlay), points, "iterating gives the points")

        paths = list(overlay.paths())
        pointer = C.FirstOverlayPath(overlay.pointer)
        for path in paths:
            count = C.GetOverlayPathCount(pointer)
            self.assertEqual(path.shape, (count, 2))
            self.assertEqual(path[-1].tolist(), [C.GetOverlayPathPointX(pointer, count - 1),
                                                 C.GetOverlayPathPointY(pointer, count - 1)])
            pointer = C.NextOverlayPath(pointer)
        self.assertIsNone(pointer)
        self.assertGreaterEqual(len(paths), 2)

    def test_the_fields_of_the_first_read_stay(self):
        overlay = tessella.open_overlay(demo_file("features.gpkg"))
        list(overlay.paths())
        self.assertEqual({p.value for p in overlay.points()}, {0.0})
        with self.assertRaisesRegex(tessella.TessellaError, "open it again"):
            list(overlay.points("height"))

    def test_an_overlay_that_cannot_be_opened(self):
        # An earlier failure's reason must not be taken for this one's.
        with self.assertRaises(tessella.TessellaError):
            tessella.open("/nonexistent/raster.tif")
        with self.assertRaises(tessella.TessellaError) as caught:
            tessella.open_overlay("/nonexistent/missing.gpkg")
        self.assertIn("missing.gpkg", str(caught.exception))
        self.assertNotIn("raster.tif", str(caught.exception))


class Coordinates(unittest.TestCase):
    def test_positions_to_and_from_wgs84(self):
        with tessella.open(demo_file("elevation.tif")) as layer:
            t = layer.geotransform
            x, y = t[0] + 100 * t[1], t[3] + 50 * t[5]
            longitude, latitude = layer.to_wgs84(x, y)
            C.EstablishTransformProjection(layer.crs_wkt.encode())
            cx, cy = ctypes.c_double(x), ctypes.c_double(y)
            self.assertTrue(C.TransformCoords(ctypes.byref(cx), ctypes.byref(cy)))
            self.assertEqual((longitude, latitude), (cx.value, cy.value))
            self.assertTrue(14 < longitude < 16 and 40 < latitude < 43, (longitude, latitude))
            back = layer.from_wgs84(longitude, latitude)
            self.assertTrue(math.isclose(back[0], x, abs_tol=1e-6))
            self.assertTrue(math.isclose(back[1], y, abs_tol=1e-6))
            self.assertEqual(tessella.to_wgs84(x, y, layer.crs_wkt), (longitude, latitude))

    def test_no_system_raises(self):
        with tessella.from_array(np.zeros((2, 2))) as layer:
            with self.assertRaisesRegex(tessella.TessellaError, "no coordinate system"):
                layer.to_wgs84(0, 0)
        with self.assertRaises(tessella.TessellaError):
            tessella.from_wgs84(0, 0, "NOT A SYSTEM")


if __name__ == "__main__":
    unittest.main()
