"""tessella.render of a raster file against the program's `render`: the same
options give the same picture, pixel for pixel, and the same refusals."""

import os
import subprocess
import unittest

import numpy as np

import tessella
from support import ScratchCase, demo_file
from support import tearDownModule  # noqa: F401


def read_png_rgba(path):
    """A PNG of 1 to 4 bands as an (height, width, 4) RGBA array."""
    import rasterio

    with rasterio.open(path) as picture:
        bands = picture.read()
    grey = bands.shape[0] <= 2
    colour = np.repeat(bands[:1], 3, axis=0) if grey else bands[:3]
    opacity = bands[-1:] if bands.shape[0] in (2, 4) else np.full_like(bands[:1], 255)
    return np.concatenate([colour, opacity]).transpose(1, 2, 0)


def run_program(*arguments):
    program = os.environ.get("TESSELLA_CLI")
    if not program:
        raise unittest.SkipTest("TESSELLA_CLI does not name the built program")
    return subprocess.run([program, "render", *arguments], capture_output=True, text=True)


# Each row: the program's options, and the same request as Python options.
ROWS = [
    ("elevation.tif", [], {}),
    ("elevation.tif", ["--width", "97", "--ramp", "terrain"], {"width": 97, "ramp": "terrain"}),
    ("elevation.tif", ["--stretch", "2,98", "--nodata-colour", "#102030"],
     {"stretch": (2, 98), "nodata_colour": "#102030"}),
    ("elevation.tif", ["--width", "150", "--exact", "--checkerboard", "--world-file"],
     {"width": 150, "exact": True, "checkerboard": True, "world_file": True}),
    ("elevation.tif", ["--width", "200", "--overlay", "{contours.shp}=#8B4513", "--overlay",
                       "{features.gpkg}", "--labels", "name"],
     {"width": 200, "overlays": ["{contours.shp}=#8B4513", "{features.gpkg}"], "labels": "name"}),
    ("classes.tif", ["--legend"], {"legend": True}),
    ("classes.tif", ["--highlight", "3,4", "--width", "120"], {"highlight": [3, 4], "width": 120}),
    ("classes.tif", ["--continuous", "--range", "0,10"], {"continuous": True, "range": (0, 10)}),
    ("elevation.tif", ["--hillshade"], {"hillshade": True}),
    ("elevation.tif", ["--ramp", "terrain", "--hillshade", "--multidirectional", "--z-factor", "2.5"],
     {"ramp": "terrain", "hillshade": True, "multidirectional": True, "z_factor": 2.5}),
    ("{scene.tif}", ["--bands", "3,2,1", "--stretch", "stddev 1.5"],
     {"bands": (3, 2, 1), "stretch": "stddev 1.5"}),
    ("{scene.tif}", [], {}),
    ("{scene.tif}", ["--band", "2", "--ramp", "viridis"], {"band": 2, "ramp": "viridis"}),
]


def write_scene(path):
    """A 3-band UInt16 scene with an alpha band of three levels."""
    import rasterio
    from rasterio.enums import ColorInterp

    rows, columns = np.mgrid[0:30, 0:40]
    bands = np.stack([rows * 40 + columns, 2000 - rows * 3, (columns * 7) % 300 + 50,
                      (rows // 10) * 30000]).astype(np.uint16)
    with rasterio.open(path, "w", driver="GTiff", width=40, height=30, count=4,
                       dtype="uint16") as scene:
        scene.write(bands)
        scene.colorinterp = [ColorInterp.red, ColorInterp.green, ColorInterp.blue,
                             ColorInterp.alpha]
    return path


def with_demo_paths(text):
    for name in ("contours.shp", "features.gpkg"):
        text = text.replace("{%s}" % name, demo_file(name))
    return text


class SamePictureAsTheProgram(ScratchCase):
    def test_every_row_matches_pixel_for_pixel(self):
        for raster, arguments, options in ROWS:
            with self.subTest(raster=raster, arguments=arguments):
                source = (write_scene(self.path("scene.tif")) if raster == "{scene.tif}"
                          else demo_file(raster))
                arguments = [with_demo_paths(a) for a in arguments]
                if "overlays" in options:
                    options = dict(options, overlays=[with_demo_paths(o) for o in options["overlays"]])
                program_png = self.path("program.png")
                run = run_program(source, "-o", program_png, *arguments)
                self.assertEqual(run.returncode, 0, run.stderr)
                picture = tessella.render(source, **options)
                expected = read_png_rgba(program_png)
                self.assertEqual(picture.shape, expected.shape)
                self.assertTrue(np.array_equal(picture, expected),
                                "%d pixels differ" % np.count_nonzero((picture != expected).any(2)))

    def test_output_writes_the_programs_files(self):
        source = demo_file("classes.tif")
        run = run_program(source, "-o", self.path("program.png"), "--legend")
        self.assertEqual(run.returncode, 0, run.stderr)
        tessella.render(source, output=self.path("python.png"), legend=True)
        for name in ("%s.png", "%s_legend.png"):
            with open(self.path(name % "program"), "rb") as a, \
                    open(self.path(name % "python"), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)


def write_grid(path, values, nodata=None):
    import rasterio

    with rasterio.open(path, "w", driver="GTiff", width=values.shape[1], height=values.shape[0],
                       count=1, dtype=values.dtype, nodata=nodata) as grid:
        grid.write(values, 1)
    return path


def land_cover():
    """20 codes in blocks of 8 x 8 cells."""
    rows, columns = np.mgrid[0:64, 0:64]
    return (10 + ((columns // 8) * 7 + (rows // 8) * 3) % 20).astype(np.uint8)


def low_island():
    """Whole metres 0..23 of a low island in a sea of zeros."""
    rows, columns = np.mgrid[0:80, 0:80]
    heights = 22 - 0.5 * np.hypot(columns - 40, rows - 38) + 2 * np.sin(columns / 6.0)
    return np.maximum(0, np.round(heights)).astype(np.int16)


class OpenDatasetsAsTheProgram(ScratchCase):
    def test_a_dataset_is_painted_as_its_file(self):
        scene = write_scene(self.path("scene.tif"))
        rows = [
            (demo_file("elevation.tif"), 1, [], {}),
            (demo_file("classes.tif"), 1, [], {}),
            (demo_file("elevation.tif"), 1, ["--width", "97", "--hillshade"],
             {"width": 97, "hillshade": True}),
            (scene, 2, ["--band", "2"], {}),
        ]
        for path, band, arguments, options in rows:
            with self.subTest(path=os.path.basename(path), band=band, arguments=arguments):
                run = run_program(path, "-o", self.path("program.png"), *arguments)
                self.assertEqual(run.returncode, 0, run.stderr)
                with tessella.open(path, band=band) as dataset:
                    picture = tessella.render(dataset, **options)
                expected = read_png_rgba(self.path("program.png"))
                self.assertEqual(picture.shape, expected.shape)
                self.assertTrue(np.array_equal(picture, expected),
                                "%d pixels differ" % np.count_nonzero((picture != expected).any(2)))

    def test_a_no_data_value_set_on_the_dataset_is_painted_missing(self):
        values = np.arange(64, dtype=np.float32).reshape(8, 8) + 0.5
        values[2, 3] = -7
        path = write_grid(self.path("plain.tif"), values)
        values_marked = write_grid(self.path("marked.tif"), values, nodata=-7)
        with tessella.open(path) as dataset:
            dataset.nodata = -7
            picture = tessella.render(dataset)
        self.assertTrue(np.array_equal(picture, tessella.render(values_marked)))
        self.assertEqual(picture[2, 3, 3], 0)

    def test_the_engines_display_options_are_refused_by_name(self):
        with tessella.open(demo_file("elevation.tif")) as dataset:
            for options in ({"palette": np.zeros(256, np.uint32)}, {"raw": True},
                            {"colours": np.zeros(256, np.int32)}):
                with self.subTest(options=list(options)):
                    with self.assertRaisesRegex(TypeError, "render_layer"):
                        tessella.render(dataset, **options)


class DisplayOfLayersByTheLibrarysRule(ScratchCase):
    def test_classes_and_their_colours_are_the_librarys(self):
        cover = land_cover()
        program = tessella.render(write_grid(self.path("cover.tif"), cover))
        with tessella.from_array(cover.astype(np.float32)) as layer:
            shown = tessella.render_layer(layer)
        self.assertTrue(np.array_equal(shown, program))

    def test_a_whole_valued_low_relief_dem_is_continuous(self):
        with tessella.open(write_grid(self.path("island.tif"), low_island())) as dem:
            self.assertTrue(dem.is_categorical, "whole numbers, as the engine sees them")
            picture = tessella.render_layer(dem)
            plain = tessella.render_layer(dem, classes=False)
        self.assertTrue(np.array_equal(picture, plain), "painted through the ramp, not as classes")


class Refusals(ScratchCase):
    def test_bad_requests_name_the_option_and_leave_nothing(self):
        source = demo_file("elevation.tif")
        cases = [
            ({"stretch": (50, 10)}, ValueError, "--stretch"),
            ({"ramp": "terrain", "colours": source}, ValueError, "--ramp and --colours"),
            ({"width": 0}, ValueError, "--width"),
            ({"ramp": "sunset"}, tessella.TessellaError, "--ramp 'sunset'"),
            ({"overlays": [self.path("missing.gpkg")]}, tessella.TessellaError, "--overlay"),
            ({"colour_wheel": 1}, ValueError, "colour-wheel"),
            ({"band": 9}, ValueError, "--band 9: the raster has 1 band"),
            ({"band": 1, "bands": (1, 1, 1)}, ValueError, "--band and --bands"),
        ]
        for options, kind, named in cases:
            with self.subTest(options=options):
                with self.assertRaises(kind) as raised:
                    tessella.render(source, output=self.path("out.png"), **options)
                self.assertIn(named, str(raised.exception))
                self.assertEqual(os.listdir(self.dir), [])

    def test_an_unreadable_raster_is_an_error(self):
        with self.assertRaises(tessella.TessellaError):
            tessella.render(self.path("nothing.tif"))


if __name__ == "__main__":
    unittest.main()
