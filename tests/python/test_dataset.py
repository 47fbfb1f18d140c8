"""Datasets side by side with rasterio and GDAL's own tools, on rasters the
tests make: what the file says, cells at map positions (edges included),
reads plain, masked and windowed, samples; and bad input."""

import math
import os
import re
import subprocess
import unittest

import numpy as np
from osgeo import gdal

import tessella
from support import ScratchCase

try:
    import rasterio
    from rasterio.windows import Window as RasterioWindow
except ImportError:  # a test dependency only
    rasterio = None

STEP = 1.0 / 120.0
# (name, GDAL type, bands, geotransform, EPSG or None, what else the file says)
RASTERS = [
    ("geographic", gdal.GDT_Float32, 1, (5.0, STEP, 0.0, 50.0, 0.0, -STEP), 4326, {}),
    ("projected", gdal.GDT_Int16, 1, (400000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0), 32632,
     {"nodata": -32768}),
    ("masked", gdal.GDT_UInt16, 1, (100.0, 2.0, 0.0, 200.0, 0.0, -2.0), 3857, {"mask": True}),
    ("scaled", gdal.GDT_Int16, 1, (0.0, 10.0, 0.0, 0.0, 0.0, -10.0), None,
     {"scale": 0.01, "offset": -5.0, "description": "height in metres"}),
    ("double", gdal.GDT_Float64, 1, (-180.0, 0.25, 0.0, 90.0, 0.0, -0.25), 4326,
     {"nodata": -1e300}),
    ("three_bands", gdal.GDT_UInt16, 3, (500000.0, 5.0, 0.0, 100.0, 0.0, -5.0), 32633,
     {"nodata": 0}),
    ("paletted", gdal.GDT_Byte, 1, (0.0, 1.0, 0.0, 0.0, 0.0, -1.0), None, {"palette": True}),
    ("big_endian_tiles", gdal.GDT_Int32, 2, (0.0, 3.0, 0.0, 0.0, 0.0, -3.0), 32631,
     {"options": ["ENDIANNESS=BIG", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16",
                  "INTERLEAVE=PIXEL"]}),
    ("deflate_strips", gdal.GDT_Float64, 1, (0.0, 3.0, 0.0, 0.0, 0.0, -3.0), None,
     {"options": ["COMPRESS=DEFLATE", "BLOCKYSIZE=3", "PREDICTOR=3"]}),
    ("rotated", gdal.GDT_Int16, 1, (1000.0, 8.0, 6.0, 2000.0, 6.0, -8.0), 32631, {}),
    ("twelve_bit_bands", gdal.GDT_UInt16, 2, (0.0, 3.0, 0.0, 0.0, 0.0, -3.0), None,
     {"options": ["NBITS=12", "INTERLEAVE=BAND"]}),
]
SIZE = (37, 29)  # columns, rows: no power of two, so no edge lines up by luck


def cells_for(gdal_type, band, rows, columns):
    """Values that only the file's type holds: Float64 past float32, big
    integers, a no-data and a zero here and there."""
    grid = np.arange(rows * columns, dtype=np.float64).reshape(rows, columns) + 1000 * band
    if gdal_type == gdal.GDT_Float64:
        grid = grid * (1 + 2 ** -40) + 1e-9
        grid[3, 4] = -1e300
    elif gdal_type == gdal.GDT_Int16:
        grid = grid * 7 - 3000
        grid[2, 2] = -32768
    elif gdal_type == gdal.GDT_UInt16:
        grid = grid * 53 % 65536
        grid[1, 5] = 0
    elif gdal_type == gdal.GDT_Byte:
        grid = grid % 7
    elif gdal_type == gdal.GDT_Int32:
        grid = grid * 99991 - 2 ** 30
    return grid


def make_raster(folder, name, gdal_type, bands, transform, epsg, extra):
    path = os.path.join(folder, name + ".tif")
    columns, rows = SIZE
    dataset = gdal.GetDriverByName("GTiff").Create(path, columns, rows, bands, gdal_type,
                                                   extra.get("options", []))
    dataset.SetGeoTransform(transform)
    if epsg:
        from osgeo import osr

        system = osr.SpatialReference()
        system.ImportFromEPSG(epsg)
        dataset.SetProjection(system.ExportToWkt())
    for b in range(1, bands + 1):
        band = dataset.GetRasterBand(b)
        band.WriteArray(cells_for(gdal_type, b, rows, columns))
        if "nodata" in extra:
            band.SetNoDataValue(extra["nodata"])
        if "scale" in extra:
            band.SetScale(extra["scale"])
            band.SetOffset(extra["offset"])
            band.SetDescription(extra["description"])
        if extra.get("palette"):
            table = gdal.ColorTable()
            for k in range(7):
                table.SetColorEntry(k, (k * 30, 255 - k * 30, k, 255))
            band.SetColorTable(table)
    if extra.get("mask"):
        dataset.CreateMaskBand(gdal.GMF_PER_DATASET)
        mask = np.full((rows, columns), 255, dtype=np.uint8)
        mask[5:9, 10:20] = 0
        mask[:, 0] = 0
        dataset.GetRasterBand(1).GetMaskBand().WriteArray(mask)
    dataset = None
    return path


def gdallocationinfo(path, points):
    """(pixel, line, value or None) of each map position, from GDAL's own tool."""
    text = "".join("%r %r\n" % p for p in points)
    done = subprocess.run(["gdallocationinfo", "-geoloc", "-xml", path], input=text,
                          capture_output=True, text=True, check=True)
    reports = re.findall(r'<Report pixel="(-?\d+)" line="(-?\d+)">(.*?)</Report>',
                         done.stdout, re.S)
    if len(reports) != len(points):
        raise AssertionError("gdallocationinfo answered %d of %d positions"
                             % (len(reports), len(points)))
    answers = []
    for pixel, line, body in reports:
        value = re.search(r"<Value>(.*?)</Value>", body)
        answers.append((int(pixel), int(line), float(value.group(1)) if value else None))
    return answers


class Rasters(ScratchCase):
    def setUp(self):
        super().setUp()
        self.paths = {r[0]: make_raster(self.dir, *r) for r in RASTERS}


@unittest.skipIf(rasterio is None, "rasterio (python3-rasterio) is not installed")
class BesideRasterio(Rasters):
    def test_what_the_file_says(self):
        from pyproj import CRS

        for name, path in self.paths.items():
            with self.subTest(raster=name), tessella.open(path) as ours, \
                    rasterio.open(path) as theirs:
                self.assertEqual(ours.transform, theirs.transform)
                self.assertEqual(tuple(ours.bounds), tuple(theirs.bounds))
                self.assertEqual(ours.res, theirs.res)
                self.assertEqual((ours.width, ours.height, ours.count),
                                 (theirs.width, theirs.height, theirs.count))
                self.assertEqual(ours.dtypes, theirs.dtypes)
                self.assertEqual(ours.dtype, np.dtype(theirs.dtypes[0]))
                self.assertEqual(ours.nodata, theirs.nodata)
                self.assertEqual(ours.nodatavals, theirs.nodatavals)
                self.assertEqual(ours.scales, theirs.scales)
                self.assertEqual(ours.offsets, theirs.offsets)
                self.assertEqual(ours.descriptions, theirs.descriptions)
                if theirs.crs is None:
                    self.assertIsNone(ours.crs)
                else:
                    self.assertIsInstance(ours.crs, CRS)
                    self.assertEqual(ours.crs, CRS.from_wkt(theirs.crs.to_wkt()))
                if name == "paletted":
                    self.assertEqual(ours.colormap(1), theirs.colormap(1))
                else:
                    with self.assertRaises(ValueError):
                        ours.colormap(1)

    def test_reads_value_for_value(self):
        windows = [None, tessella.Window(0, 0, 1, 1), tessella.Window(3, 4, 10, 7),
                   tessella.Window(SIZE[0] - 5, SIZE[1] - 2, 5, 2),
                   tessella.Window(2.3, 1.6, 5.4, 3.5)]
        for name, path in self.paths.items():
            with tessella.open(path) as ours, rasterio.open(path) as theirs:
                for window, masked in [(w, m) for w in windows for m in (False, True)]:
                    theirs_window = None if window is None else RasterioWindow(*window)
                    with self.subTest(raster=name, window=window, masked=masked):
                        got = ours.read(window=window, masked=masked)
                        want = theirs.read(window=theirs_window, masked=masked)
                        self.assertEqual(got.dtype, want.dtype)
                        self.assertTrue(np.array_equal(np.asarray(got), np.asarray(want)))
                        if masked:
                            self.assertTrue(np.array_equal(np.ma.getmaskarray(got),
                                                           np.ma.getmaskarray(want)))
                            self.assertEqual(got.fill_value, want.fill_value)
                        one = ours.read(1, window=window, masked=masked)
                        self.assertTrue(np.array_equal(np.asarray(one), np.asarray(want[0])))

    def test_masked_reads_mask_what_the_file_masks(self):
        with tessella.open(self.paths["masked"]) as ours:
            masked = ours.read(1, masked=True)
            self.assertEqual(int(masked.mask.sum()), 4 * 10 + SIZE[1])
            self.assertTrue(masked.mask[5, 10] and masked.mask[3, 0] and not masked.mask[3, 3])
        with tessella.open(self.paths["projected"]) as ours:
            self.assertTrue(ours.read(1, masked=True).mask[2, 2])

    def test_cells_at_edges_and_centres(self):
        """Edges and centres of every cell and of a ring outside: the cell is
        gdallocationinfo's everywhere, and rasterio's on the north-up grids
        (on the rotated one rasterio's own inverse rounds otherwise at some
        edges, and GDAL's rule holds)."""
        columns, rows = np.meshgrid(np.arange(-1, SIZE[0] + 2), np.arange(-1, SIZE[1] + 2))
        for name, path in self.paths.items():
            with tessella.open(path) as ours, rasterio.open(path) as theirs:
                rotated = ours.geotransform[2] != 0 or ours.geotransform[4] != 0
                for offset in (0.0, 0.5, 1e-9, 1 - 1e-9):
                    xs, ys = ours.transform * ((columns + offset).ravel(), (rows + offset).ravel())
                    with self.subTest(raster=name, offset=offset):
                        got_rows, got_columns = ours.index(xs, ys)
                        self.assertEqual(ours.index(xs[7], ys[7]), (got_rows[7], got_columns[7]))
                        located = [(line, pixel) for pixel, line, _ in
                                   gdallocationinfo(path, list(zip(xs.tolist(), ys.tolist())))]
                        self.assertTrue(located == list(zip(got_rows.tolist(),
                                                            got_columns.tolist())))
                        if not rotated:
                            want_rows, want_columns = theirs.index(xs, ys)
                            self.assertTrue(got_rows.tolist() == list(want_rows))
                            self.assertTrue(got_columns.tolist() == list(want_columns))
                for corner in ("center", "ul", "lr"):
                    with self.subTest(raster=name, corner=corner):
                        got = ours.xy(rows.ravel(), columns.ravel(), offset=corner)
                        want = theirs.xy(rows.ravel(), columns.ravel(), offset=corner)
                        self.assertEqual(got[0].tolist(), list(want[0]))
                        self.assertEqual(got[1].tolist(), list(want[1]))

    def test_samples_beside_rasterio(self):
        for name, path in self.paths.items():
            with tessella.open(path) as ours, rasterio.open(path) as theirs:
                c0, a, _, f0, _, e = ours.geotransform
                points = [(c0 + k * 1.5 * a, f0 + k * e) for k in range(-1, 25, 3)]
                for masked in (False, True):
                    with self.subTest(raster=name, masked=masked):
                        got = list(ours.sample(points, masked=masked))
                        want = list(theirs.sample(points, masked=masked))
                        self.assertEqual(len(got), len(want))
                        for g, w in zip(got, want):
                            self.assertEqual(g.dtype, w.dtype)
                            self.assertEqual(np.asarray(g).tolist(), np.asarray(w).tolist())
                            self.assertEqual(np.ma.getmaskarray(g).tolist(),
                                             np.ma.getmaskarray(w).tolist())

    def test_from_bounds_beside_rasterio(self):
        from rasterio.windows import from_bounds

        with tessella.open(self.paths["geographic"]) as ours:
            for bounds in [(5.05, 49.8, 5.2, 49.95), (5.0, 49.0, 5.3, 50.0),
                           (5.012, 49.81, 5.1, 49.9)]:
                with self.subTest(bounds=bounds):
                    got = tessella.from_bounds(*bounds, transform=ours.transform)
                    want = from_bounds(*bounds, transform=ours.transform)
                    self.assertEqual(tuple(got), (want.col_off, want.row_off, want.width,
                                                  want.height))
                    self.assertEqual(ours.window(*bounds), got)


class CellsAsGdalFindsThem(Rasters):
    """The cell of a map position, as `tessella query` and gdallocationinfo
    find it, on a 1/120-degree grid where round positions lie on edges."""

    def lattice(self):
        c0, _, _, f0, _, _ = (5.0, STEP, 0.0, 50.0, 0.0, -STEP)
        return [(round(c0 + i * 0.05, 2), round(f0 - j * 0.05, 2)) for i in range(7)
                for j in range(6)] + [(5.0, 50.0), (5.3, 49.8), (5.0 + 36 * STEP, 50.0)]

    def program(self, path, points):
        program = os.environ.get("TESSELLA_CLI")
        if not program:
            self.skipTest("TESSELLA_CLI does not name the built program")
        text = "".join("%r %r\n" % p for p in points)
        done = subprocess.run([program, "query", "-q", path, "-"], input=text,
                              capture_output=True, text=True, check=True)
        return done.stdout.splitlines()

    def test_every_call_agrees_with_gdal_and_the_program(self):
        path = self.paths["geographic"]
        points = self.lattice()
        located = gdallocationinfo(path, points)
        lines = self.program(path, points)
        with tessella.open(path) as dataset:
            dataset.mark_classified()
            rows, columns = dataset.index([p[0] for p in points], [p[1] for p in points])
            for k, (x, y) in enumerate(points):
                pixel, line, value = located[k]
                with self.subTest(x=x, y=y):
                    self.assertEqual((rows[k], columns[k]), (line, pixel))
                    self.assertEqual(dataset.index(x, y), (line, pixel))
                    self.assertEqual(dataset.cell_of(x, y), (pixel, line))
                    if value is None:
                        self.assertTrue(math.isnan(dataset.value_at(x, y)))
                        self.assertIn("outside", lines[k])
                        continue
                    self.assertEqual(dataset.value_at(x, y), value)
                    self.assertIn("column %d, row %d, value %.9g" % (pixel, line, value),
                                  lines[k])
                    # Heights are no class codes: the program gives no class.
                    self.assertNotIn("class", lines[k])
                    self.assertEqual(next(dataset.sample([(x, y)]))[0], value)

    def test_built_layers_follow_the_same_rule(self):
        transform = (5.0, STEP, 0.0, 50.0, 0.0, -STEP)
        grid = cells_for(gdal.GDT_Float32, 1, SIZE[1], SIZE[0]).astype(np.float32)
        points = self.lattice()
        located = gdallocationinfo(self.paths["geographic"], points)
        with tessella.from_array(grid, geotransform=transform) as layer:
            for (x, y), (pixel, line, _) in zip(points, located):
                with self.subTest(x=x, y=y):
                    self.assertEqual(layer.cell_of(x, y), (pixel, line))
                    self.assertEqual(layer.index(x, y), (line, pixel))


    def test_cell_corners_are_where_gdal_puts_them(self):
        """xy's centre and four corners of every cell, on a north-up grid and
        a rotated one, as GDAL's ApplyGeoTransform gives them."""
        rows, columns = np.meshgrid(np.arange(SIZE[1]), np.arange(SIZE[0]), indexing="ij")
        shifts = {"center": (0.5, 0.5), "ul": (0, 0), "ur": (1, 0), "ll": (0, 1), "lr": (1, 1)}
        for name in ("projected", "rotated"):
            with tessella.open(self.paths[name]) as dataset:
                terms = dataset.geotransform
                for corner, (dc, dr) in shifts.items():
                    with self.subTest(raster=name, corner=corner):
                        xs, ys = dataset.xy(rows.ravel(), columns.ravel(), offset=corner)
                        want = [gdal.ApplyGeoTransform(terms, c + dc, r + dr)
                                for r, c in zip(rows.ravel().tolist(), columns.ravel().tolist())]
                        self.assertEqual(list(zip(xs.tolist(), ys.tolist())),
                                         [tuple(w) for w in want])

    def test_positions_outside_give_nothing_on_every_side(self):
        transform = (0.0, 1.0, 0.0, 0.0, 0.0, -1.0)
        with tessella.from_bins(np.full((3, 4), 9, np.uint8), geotransform=transform) as bins, \
                tessella.from_array(np.ones((3, 4), np.float32), geotransform=transform) as values:
            for x, y in [(-0.5, -1), (4.0, -1), (1, 0.5), (1, -3.0), (1e12, -1), (1, -1e12)]:
                with self.subTest(x=x, y=y):
                    self.assertEqual(bins.class_at(x, y), 0)
                    self.assertTrue(math.isnan(values.value_at(x, y)))
            self.assertEqual(bins.class_at(3.999, -2.999), 9)


class BadInput(Rasters):
    def test_each_fault_raises_its_own_class(self):
        path = self.paths["three_bands"]
        dataset = tessella.open(path)
        self.addCleanup(dataset.close)
        cases = [
            ("window right of the raster", ValueError, lambda: dataset.read(
                1, window=tessella.Window(SIZE[0] - 2, 0, 3, 1))),
            ("window above the raster", ValueError, lambda: dataset.read(
                window=tessella.Window(0, -1, 2, 2))),
            ("window of no cells", ValueError, lambda: dataset.read(
                window=tessella.Window(0, 0, 0, 3))),
            ("window of NaN", ValueError, lambda: dataset.read(
                window=tessella.Window(math.nan, 0, 1, 1))),
            ("not a window", ValueError, lambda: dataset.read(window="all")),
            ("band 4 of 3", IndexError, lambda: dataset.read(4)),
            ("band 0", IndexError, lambda: dataset.read([1, 0])),
            ("band as text", TypeError, lambda: dataset.read("1")),
            ("sample of band 5", IndexError, lambda: list(dataset.sample([(0, 0)], 5))),
            ("colour table of band 9", IndexError, lambda: dataset.colormap(9)),
            ("out of another shape", ValueError, lambda: dataset.read(
                1, out=np.empty((2, 2), np.uint16))),
            ("out that is a list", ValueError, lambda: dataset.read(1, out=[[0]])),
            ("cells as text", ValueError, lambda: dataset.read(1, out_dtype=str)),
            ("uint16 cells as int8", ValueError, lambda: dataset.read(1, out_dtype=np.int8)),
            ("cells as objects", ValueError, lambda: np.asarray(dataset, dtype=object)),
            ("sample of single numbers", ValueError, lambda: list(dataset.sample([1, 2]))),
            ("open band 4", IndexError, lambda: tessella.open(path, band=4)),
            ("open a missing file", tessella.TessellaError,
             lambda: tessella.open(self.path("missing.tif"))),
            ("open a file that is no raster", tessella.TessellaError,
             lambda: tessella.open(__file__)),
            ("path with NUL", ValueError, lambda: tessella.open(path + "\0.tif")),
        ]
        for what, error, call in cases:
            with self.subTest(what), self.assertRaises(error):
                call()
        with self.assertRaisesRegex(tessella.TessellaError, "No such file"):
            tessella.open(self.path("missing.tif"))

    def test_a_closed_dataset_refuses_every_call(self):
        dataset = tessella.open(self.paths["masked"])
        dataset.close()
        dataset.close()
        calls = {"read": dataset.read, "index": lambda: dataset.index(0, 0),
                 "xy": lambda: dataset.xy(0, 0), "crs": lambda: dataset.crs,
                 "transform": lambda: dataset.transform, "nodata": lambda: dataset.nodata,
                 "sample": lambda: list(dataset.sample([(0, 0)])),
                 "read_masks": dataset.read_masks, "array": lambda: np.asarray(dataset),
                 "values": lambda: dataset.values, "min": lambda: dataset.min,
                 "with": lambda: dataset.__enter__()}
        for name, call in calls.items():
            with self.subTest(call=name), self.assertRaises(tessella.ClosedLayerError):
                call()


class EngineBesideTheFile(Rasters):
    def test_values_of_another_band_and_lazy_statistics(self):
        path = self.paths["three_bands"]
        with tessella.open(path, band=2) as dataset:
            self.assertIsNone(dataset._handle, "opening read statistics nobody asked for")
            cells = dataset.read(2)
            self.assertIsNone(dataset._handle)
            self.assertEqual(dataset.max, cells.max())
            self.assertTrue(np.array_equal(dataset.values, cells.astype(np.float32)))
            self.assertTrue(np.array_equal(np.asarray(dataset), cells))
            self.assertEqual(np.asarray(dataset, dtype=np.float64).dtype, np.float64)

    def test_float32_changes_are_counted(self):
        for name in ("double", "big_endian_tiles", "projected", "geographic"):
            with self.subTest(raster=name), tessella.open(self.paths[name]) as dataset:
                cells = dataset.read(1, masked=True).compressed()
                rounded = cells.astype(np.float32)
                expected = int(np.count_nonzero(rounded.astype(cells.dtype) != cells))
                largest = float(np.max(np.abs(rounded.astype(np.float64) - cells), initial=0))
                self.assertEqual(dataset.float32_changes(), (expected, largest))
                self.assertEqual(expected > 0, name in ("double", "big_endian_tiles"))
                engine = dataset.values[~dataset.read(1, masked=True).mask]
                self.assertEqual(int(np.count_nonzero(engine != cells)), expected)

    def test_read_into_a_held_array_and_to_xarray(self):
        with tessella.open(self.paths["double"]) as dataset:
            out = np.empty(dataset.shape, dtype=np.float64)
            self.assertIs(dataset.read(1, out=out), out)
            self.assertEqual(out[0, 1], cells_for(gdal.GDT_Float64, 1, *dataset.shape)[0, 1])
            try:
                array = dataset.to_xarray()
            except ImportError:
                self.skipTest("xarray is not installed")
            self.assertEqual(array.dims, ("y", "x"))
            self.assertEqual(float(array.x[0]), -180 + 0.125)
            self.assertEqual(float(array.y[-1]), 90 - 0.25 * (SIZE[1] - 0.5))
            self.assertTrue(np.array_equal(array.values, out))
            self.assertIn("WGS 84", array.attrs["crs"])


if __name__ == "__main__":
    unittest.main()
