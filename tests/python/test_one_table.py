"""One table, one answer: for each (file, band) of a table of rasters that
say more than one float32 band does (several bands, an alpha band, a
per-dataset mask file, scale and offset, NaN and no-data cells), every way
of reading band N finds the same valid cells with the same values as GDAL's
own reading of the band and its mask: the engine's band opening and its
cell reader (through the C interface), the program's render, query and
stats, and Python's tessella.open(path, band=N).

NaN is no value anywhere (GDAL's statistics skip it too), so the reference
is GDAL's mask without the NaN cells."""

import json
import os
import re
import subprocess
import unittest

import numpy as np
from osgeo import gdal

import tessella
import tessella.layer
from tessella import _library
from support import C, ScratchCase

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include",
                      "tessella.h")
COLUMNS, ROWS = 23, 17  # no power of two, so no block edge lines up by luck


def _pattern(seed, kind=np.float64):
    """Distinct values over the grid, different in each band."""
    cells = np.arange(ROWS * COLUMNS, dtype=np.float64).reshape(ROWS, COLUMNS)
    return ((cells * (7 * seed + 3)) % 251).astype(kind)


def _create(path, bands, gdal_type, options=()):
    dataset = gdal.GetDriverByName("GTiff").Create(path, COLUMNS, ROWS, bands, gdal_type,
                                                   list(options))
    dataset.SetGeoTransform((1000.0, 10.0, 0.0, 2000.0, 0.0, -10.0))
    return dataset


def three_bands(path):
    """UInt16, no-data 0 declared on each band, zeros in each band elsewhere."""
    dataset = _create(path, 3, gdal.GDT_UInt16)
    zeros = {1: np.s_[0:2, 0:3], 2: np.s_[2:5, 3:11], 3: np.s_[14, :]}
    for b in (1, 2, 3):
        cells = _pattern(b) + 1 + 1000 * b
        cells[zeros[b]] = 0
        band = dataset.GetRasterBand(b)
        band.WriteArray(cells)
        band.SetNoDataValue(0)


def rgba(path):
    """RGB under an alpha band (0 in a block and the last column, 1 once)."""
    dataset = _create(path, 4, gdal.GDT_Byte, ["PHOTOMETRIC=RGB", "ALPHA=YES"])
    for b in (1, 2, 3):
        dataset.GetRasterBand(b).WriteArray(_pattern(b))
    alpha = np.full((ROWS, COLUMNS), 255, dtype=np.uint8)
    alpha[3:6, 4:9] = 0
    alpha[:, -1] = 0
    alpha[10, 10] = 1
    dataset.GetRasterBand(4).WriteArray(alpha)


def mask_file(path):
    """Two Int16 bands and a per-dataset mask in a .msk beside the file."""
    dataset = _create(path, 2, gdal.GDT_Int16)
    for b in (1, 2):
        dataset.GetRasterBand(b).WriteArray(_pattern(b) * (-1) ** b)
    previous = gdal.GetConfigOption("GDAL_TIFF_INTERNAL_MASK")
    gdal.SetConfigOption("GDAL_TIFF_INTERNAL_MASK", "NO")
    try:
        dataset.CreateMaskBand(gdal.GMF_PER_DATASET)
    finally:
        gdal.SetConfigOption("GDAL_TIFF_INTERNAL_MASK", previous)
    mask = np.full((ROWS, COLUMNS), 255, dtype=np.uint8)
    mask[7:12, 2:6] = 0
    mask[0, :] = 0
    dataset.GetRasterBand(1).GetMaskBand().WriteArray(mask)


def scaled(path):
    """Int16 with scale and offset and a no-data value: raw values count."""
    dataset = _create(path, 1, gdal.GDT_Int16)
    band = dataset.GetRasterBand(1)
    cells = _pattern(1) * 3 - 200
    cells[8, 1:7] = -32768
    band.WriteArray(cells)
    band.SetNoDataValue(-32768)
    band.SetScale(0.25)
    band.SetOffset(-40.0)


def nan_and_nodata(path):
    """Float32: band 1 with NaN and no-data cells, band 2 with NaN and no
    no-data value declared."""
    dataset = _create(path, 2, gdal.GDT_Float32)
    first = _pattern(1, np.float32) + np.float32(0.5)
    first[1, 1:9] = np.nan
    first[6:9, 12] = -1.5
    band = dataset.GetRasterBand(1)
    band.WriteArray(first)
    band.SetNoDataValue(-1.5)
    second = _pattern(2, np.float32) - np.float32(100.25)
    second[4:6, 15:20] = np.nan
    dataset.GetRasterBand(2).WriteArray(second)


FILES = {"three_bands.tif": three_bands, "rgba.tif": rgba, "mask_file.tif": mask_file,
         "scaled.tif": scaled, "nan_and_nodata.tif": nan_and_nodata}
# (file, band): the rows of the table.
ROWS_OF_TABLE = [("three_bands.tif", 1), ("three_bands.tif", 2), ("three_bands.tif", 3),
                 ("rgba.tif", 2), ("rgba.tif", 1), ("mask_file.tif", 1), ("mask_file.tif", 2),
                 ("scaled.tif", 1), ("nan_and_nodata.tif", 1), ("nan_and_nodata.tif", 2)]


def gdal_reading(path, band):
    """(values as float32, valid cells): GDAL's band and its mask."""
    dataset = gdal.Open(path)
    source = dataset.GetRasterBand(band)
    values = source.ReadAsArray().astype(np.float32)
    valid = (source.GetMaskBand().ReadAsArray() != 0) & ~np.isnan(values)
    return values, valid


def opaque_pixels(picture):
    """The pixels of a PNG that are not transparent: a grey or colour PNG
    without an opacity band is opaque throughout."""
    png = gdal.Open(picture)
    if png.RasterCount in (2, 4):
        return png.GetRasterBand(png.RasterCount).ReadAsArray() != 0
    return np.ones((png.RasterYSize, png.RasterXSize), dtype=bool)


def program(*arguments, stdin=None):
    path = os.environ.get("TESSELLA_CLI")
    if not path or not os.path.exists(path):
        raise unittest.SkipTest("TESSELLA_CLI does not name the built program")
    done = subprocess.run([path, *arguments], input=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("tessella %s: %s" % (" ".join(arguments), done.stderr))
    return done.stdout


class OneTableOneAnswer(ScratchCase):
    @classmethod
    def setUpClass(cls):
        import tempfile

        cls.folder = tempfile.mkdtemp(prefix="tessella-py-table-")
        for name, make in FILES.items():
            make(os.path.join(cls.folder, name))  # each dataset is closed (written) on return

    @classmethod
    def tearDownClass(cls):
        import shutil

        shutil.rmtree(cls.folder, ignore_errors=True)

    def rows(self):
        """(path, band, label, GDAL's values, GDAL's valid cells) of each row."""
        for name, band in ROWS_OF_TABLE:
            path = os.path.join(self.folder, name)
            yield (path, band, "%s band %d" % (name, band)) + gdal_reading(path, band)

    def assertSameCells(self, label, values, valid, got_values, got_valid):
        wrong = np.argwhere(valid != got_valid)
        self.assertEqual(len(wrong), 0, "%s: %d cells valid in one reading only, the first at "
                         "(row, column) %s" % (label, len(wrong), wrong[:1].tolist()))
        differ = np.argwhere(valid & (values != got_values))
        self.assertEqual(len(differ), 0, "%s: %d valid cells with another value, the first "
                         "at (row, column) %s" % (label, len(differ), differ[:1].tolist()))

    def test_the_reference_rows_hold_missing_cells_of_their_kind(self):
        # Without missing cells a row would agree with anything.
        for path, band, label, values, valid in self.rows():
            with self.subTest(row=label):
                self.assertTrue(0 < valid.sum() < valid.size, label)

    def test_the_engine_opens_the_band_as_gdal_reads_it(self):
        for path, band, label, values, valid in self.rows():
            with self.subTest(row=label):
                handle = C.OpenDataLayerBand(_library.encode(path), band)
                self.assertTrue(handle, _library.last_failure())
                try:
                    got = np.empty((ROWS, COLUMNS), dtype=np.float32)
                    C.LayerGetFloatGrid(handle, got.ctypes.data)
                    nodata = C.LayerGetNoData(handle)
                finally:
                    C.LayerDispose(handle)
                self.assertSameCells(label, values, valid, got, _library.valid_cells(got, nodata))

    def test_the_cell_reader_reads_each_cell_as_gdal(self):
        for path, band, label, values, valid in self.rows():
            with self.subTest(row=label):
                reader = C.OpenCellReader(_library.encode(path), band)
                self.assertTrue(reader, _library.last_failure())
                try:
                    got = np.array([[C.CellReaderValue(reader, c, r) for c in range(COLUMNS)]
                                    for r in range(ROWS)], dtype=np.float32)
                    nodata = C.CellReaderNoData(reader)
                finally:
                    C.CloseCellReader(reader)
                self.assertSameCells(label, values, valid, got, _library.valid_cells(got, nodata))

    def test_python_opens_the_band_as_gdal_reads_it(self):
        for path, band, label, values, valid in self.rows():
            with self.subTest(row=label), tessella.open(path, band=band) as dataset:
                got = dataset.values
                self.assertSameCells(label, values, valid, got,
                                     _library.valid_cells(got, dataset.engine_nodata))
                self.assertEqual((dataset.min, dataset.max),
                                 (values[valid].min(), values[valid].max()), label)

    def test_python_opens_class_codes_of_the_band_under_its_mask(self):
        path = os.path.join(self.folder, "rgba.tif")
        values, valid = gdal_reading(path, 2)
        with tessella.open_classified(path, band=2) as layer:
            codes = layer.bins
        self.assertTrue(np.array_equal(codes[valid], values[valid].astype(np.uint8)))
        self.assertTrue((codes[~valid] == 255).all(), "a cell under the alpha has a class")

    def test_a_band_the_file_lacks_is_refused_with_the_engines_reason(self):
        path = os.path.join(self.folder, "three_bands.tif")
        for opening in (tessella.layer.open, tessella.open_classified):
            with self.subTest(opening=opening.__name__):
                with self.assertRaisesRegex(tessella.TessellaError, "no band 4: it has 3"):
                    opening(path, band=4)

    def test_render_leaves_the_missing_cells_transparent_in_the_program_and_python(self):
        for path, band, label, values, valid in self.rows():
            with self.subTest(row=label):
                picture = self.path("band.png")
                program("render", path, "--band", str(band), "--exact", "-q", "-o", picture)
                self.assertSameCells(label, values, valid, values, opaque_pixels(picture))
                with tessella.open(path, band=band) as dataset:
                    shown = tessella.render(dataset, exact=True)[:, :, 3] != 0
                self.assertSameCells(label + " (Python)", values, valid, values, shown)

    def test_query_answers_every_cell_as_gdal(self):
        for path, band, label, values, valid in self.rows():
            with self.subTest(row=label):
                cells = [(c, r) for r in range(ROWS) for c in range(COLUMNS)]
                answers = program("query", path, "--band", str(band), "--cell", "-", "--json",
                                  "-q", stdin="".join("%d %d\n" % cell for cell in cells))
                got = np.full((ROWS, COLUMNS), np.nan, dtype=np.float32)
                for line in answers.splitlines():
                    answer = json.loads(line)
                    if answer["value"] is not None:
                        got[answer["row"], answer["column"]] = answer["value"]
                self.assertEqual(len(answers.splitlines()), len(cells), label)
                self.assertSameCells(label, values, valid, got, ~np.isnan(got))

    def test_stats_give_gdals_figures(self):
        for path, band, label, values, valid in self.rows():
            with self.subTest(row=label):
                figures = json.loads(program("stats", path, "--band", str(band), "--json",
                                             "--workers", "1", "-q"))
                kept = values[valid].astype(np.float64)
                self.assertEqual((figures["validCells"], figures["minimum"], figures["maximum"]),
                                 (int(valid.sum()), kept.min(), kept.max()), label)
                self.assertAlmostEqual(figures["mean"], kept.mean(), delta=1e-9 * abs(kept.mean()),
                                       msg=label)


class OneMissingMarker(unittest.TestCase):
    def test_pythons_marker_is_the_headers(self):
        with open(HEADER, encoding="utf-8") as f:
            found = re.search(r"#define\s+TESSELLA_MISSING_VALUE\s+\(?\s*([-+0-9.eE]+)f?\s*\)?",
                              f.read())
        self.assertIsNotNone(found, "tessella.h defines no TESSELLA_MISSING_VALUE")
        self.assertEqual(np.float32(found.group(1)), np.float32(_library.MISSING_VALUE))

    def test_the_rule_marks_nan_nodata_and_the_marker_missing(self):
        cells = np.array([1.5, np.nan, -7.0, _library.MISSING_VALUE, 0.0], dtype=np.float32)
        self.assertEqual(_library.valid_cells(cells, -7.0).tolist(),
                         [True, False, False, False, True])
