"""Windowed jobs on a real Dask cluster (two worker processes): the figures
equal `tessella info --json`'s on rasters that fit, a lost worker changes
nothing, and bad input fails with its reason and leaves nothing behind."""

import ctypes
import json
import logging
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy as np

try:
    from distributed import Client, LocalCluster
    from osgeo import gdal
except ImportError:  # pragma: no cover - the packages bootstrap installs
    raise unittest.SkipTest("python3-distributed and python3-gdal are needed")

import tessella
from tessella import _window_tasks as tasks
from tessella import distributed as td

gdal.UseExceptions()
_folder = None
_cluster = None
_client = None


def setUpModule():
    global _folder, _cluster, _client
    _folder = tempfile.mkdtemp(prefix="tessella-dask-")
    _cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                            dashboard_address=":0", silence_logs=logging.ERROR)
    _client = Client(_cluster)


def tearDownModule():
    _client.close()
    _cluster.close()
    shutil.rmtree(_folder, ignore_errors=True)


def cli(*args):
    program = os.environ.get("TESSELLA_CLI")
    if not program:
        raise unittest.SkipTest("TESSELLA_CLI does not name the built program")
    done = subprocess.run([program, *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(done.stderr)
    return json.loads(done.stdout)


def fractional(c, r):
    v = np.sin(0.05 * c) * np.cos(0.031 * r) * 800.0 + 0.125 * c
    v = np.where((c * 7 + r) % 29 == 0, np.nan, v)
    v = np.where((c + r * 3) % 31 == 0, -9999.0, v)
    return np.where((c * r) % 37 == 5, -5.0, v)


def whole(c, r):
    return np.where((c % 23 == 0) & (r % 7 == 0), 0, (c * 7 + r * 3) % 40 - 5)


def write(name, values, nodata=None, dtype=gdal.GDT_Float32, options=(), origin=(0, 0)):
    path = os.path.join(_folder, name)
    rows, columns = values.shape
    dataset = gdal.GetDriverByName("GTiff").Create(path, columns, rows, 1, dtype, list(options))
    dataset.SetGeoTransform((origin[0], 1, 0, origin[1], 0, -1))
    band = dataset.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(values)
    return dataset, path


def grid(function, columns, rows, dx=0, dy=0):
    r, c = np.mgrid[dy:dy + rows, dx:dx + columns]
    return function(c, r)


def striped():
    dataset, path = write("striped.tif", grid(fractional, 173, 131), nodata=-5.0)
    return path


def tiled():
    dataset, path = write("tiled.tif", grid(whole, 150, 90), nodata=0, dtype=gdal.GDT_Int16,
                          options=["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"])
    return path


def one_fraction():
    values = grid(whole, 64, 48).astype(np.float32)
    values[2, 3] = 2.5  # whole numbers but near the upper-left corner
    dataset, path = write("one_fraction.tif", values)
    return path


def masked():
    dataset, path = write("masked.tif", grid(fractional, 90, 70))
    band = dataset.GetRasterBand(1)
    band.CreateMaskBand(gdal.GMF_PER_DATASET)
    mask = np.full((70, 90), 255, dtype=np.uint8)
    mask[10:40, 20:65] = 0
    band.GetMaskBand().WriteArray(mask)
    dataset = None
    return path


def masked_whole():
    """Int16 in 32 x 32 tiles with no-data cells and a mask over a corner."""
    dataset, path = write("masked_whole.tif", grid(whole, 150, 90) * 97, nodata=0,
                          dtype=gdal.GDT_Int16,
                          options=["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"])
    band = dataset.GetRasterBand(1)
    band.CreateMaskBand(gdal.GMF_PER_DATASET)
    mask = np.full((90, 150), 255, dtype=np.uint8)
    mask[:35, 100:] = 0
    band.GetMaskBand().WriteArray(mask)
    dataset = None
    return path


def mosaic():
    parts = []
    for ty in range(4):
        for tx in range(4):
            values = grid(whole, 30, 20, 30 * tx, 20 * ty).astype(np.float32)
            dataset, path = write("part_%d_%d.tif" % (tx, ty), values, nodata=0,
                                  origin=(30 * tx, -20 * ty))
            dataset = None
            parts.append(path)
    path = os.path.join(_folder, "mosaic.vrt")
    gdal.BuildVRT(path, parts).FlushCache()
    return path


def _described(name, columns, rows, bands, dtype, options=()):
    path = os.path.join(_folder, name)
    dataset = gdal.GetDriverByName("GTiff").Create(path, columns, rows, bands, dtype,
                                                   list(options))
    dataset.SetGeoTransform((400000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0))
    from osgeo import osr
    system = osr.SpatialReference()
    system.ImportFromEPSG(32632)
    dataset.SetProjection(system.ExportToWkt())
    dataset.SetMetadata({"SOURCE": "survey 12", "YEAR": "2026"})
    return dataset, path


def described_dem():
    """Int16 heights with no-data, scale and offset, a name, a unit and
    metadata of its own."""
    dataset, path = _described("dem.tif", 23, 17, 1, gdal.GDT_Int16)
    band = dataset.GetRasterBand(1)
    band.WriteArray(grid(whole, 23, 17) * 701 - 3000)
    band.SetNoDataValue(-32768)
    band.WriteArray(np.full((2, 3), -32768), 4, 6)
    band.SetScale(0.1)
    band.SetOffset(-5.0)
    band.SetDescription("height")
    band.SetUnitType("m")
    band.SetMetadata({"SENSOR": "lidar"})
    return path


def paletted_alpha():
    """Byte class codes with a colour table and category names, and an
    alpha band."""
    dataset, path = _described("paletted.tif", 23, 17, 2, gdal.GDT_Byte, ["ALPHA=YES"])
    band = dataset.GetRasterBand(1)
    band.WriteArray(grid(whole, 23, 17) % 5)
    table = gdal.ColorTable()
    for k in range(5):
        table.SetColorEntry(k, (k * 50, 255 - k * 50, 7 * k, 255))
    band.SetColorTable(table)
    band.SetCategoryNames(["water", "forest", "field", "town", "rock"])
    alpha = np.full((17, 23), 255, np.uint8)
    alpha[3:9, 2:12] = 0
    dataset.GetRasterBand(2).WriteArray(alpha)
    return path


def masked_deflate():
    """Two UInt16 bands in deflated 16 x 16 tiles and a per-dataset mask."""
    dataset, path = _described("masked_deflate.tif", 23, 17, 2, gdal.GDT_UInt16,
                               ["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16",
                                "COMPRESS=DEFLATE"])
    for b in (1, 2):
        dataset.GetRasterBand(b).WriteArray(grid(whole, 23, 17) * 1601 % 65536 + b)
        dataset.GetRasterBand(b).SetDescription("band %d" % b)
    dataset.CreateMaskBand(gdal.GMF_PER_DATASET)
    mask = np.full((17, 23), 255, np.uint8)
    mask[5:15, 9:20] = 0
    dataset.GetRasterBand(1).GetMaskBand().WriteArray(mask)
    return path


def wide_floats():
    dataset, path = _described("wide.tif", 23, 17, 1, gdal.GDT_Float64)
    band = dataset.GetRasterBand(1)
    band.WriteArray(grid(fractional, 23, 17) * (1 + 2 ** -40))
    band.SetNoDataValue(-1e300)
    return path


def what_it_says(path):
    """Everything a file says and holds that a copy must keep."""
    dataset = gdal.Open(path)
    said = {"size": (dataset.RasterXSize, dataset.RasterYSize),
            "geotransform": dataset.GetGeoTransform(), "crs": dataset.GetProjection(),
            "metadata": dataset.GetMetadata(), "bands": []}
    for b in range(1, dataset.RasterCount + 1):
        band = dataset.GetRasterBand(b)
        table = band.GetColorTable()
        said["bands"].append({
            "type": gdal.GetDataTypeName(band.DataType), "nodata": band.GetNoDataValue(),
            # A VRT answers None for no scale or offset where GeoTIFF answers 1 and 0.
            "scale": band.GetScale() or 1.0, "offset": band.GetOffset() or 0.0,
            "description": band.GetDescription(), "unit": band.GetUnitType(),
            "categories": band.GetCategoryNames(), "metadata": band.GetMetadata(),
            "interpretation": band.GetColorInterpretation(),
            "colours": None if table is None else
            [table.GetColorEntry(i) for i in range(table.GetCount())],
            "mask flags": band.GetMaskFlags(),
            "cells": band.ReadRaster(),  # bytes: NaN cells compare too
            "mask": band.GetMaskBand().ReadRaster()})
    return said


def expect_same(case, whole_figures, windowed, where):
    """Every key the windowed job gives holds info's number; mean and deviation
    to float32 (they are merged pairwise)."""
    for key, value in windowed.items():
        if key == "path":
            continue
        expected = whole_figures[key]
        if key in ("mean", "standardDeviation") and expected is not None:
            case.assertEqual(np.float32(expected), np.float32(value), "%s %s" % (where, key))
        else:
            case.assertEqual(expected, value, "%s %s" % (where, key))


def some_window_done(cluster):
    """Whether the scheduler holds a first-pass result (read from the test's
    thread while the scheduler's own changes its tasks)."""
    try:
        tasks = list(cluster.scheduler.tasks.values())
    except RuntimeError:  # changed while copied
        return False
    return any(t.state == "memory" and str(t.key).startswith("measure_values") for t in tasks)


def wanted(prefix="", dask_scheduler=None):
    """How many tasks (of keys starting with prefix) a client still wants
    (run on the scheduler)."""
    return sum(1 for key, task in dask_scheduler.tasks.items()
               if str(key).startswith(prefix) and task.who_wants)


class SecondPass:
    """Records what the jobs' second passes did: (windows, kept layers that
    served) for each job that needed one."""

    def __enter__(self):
        self.calls, self._original = [], td._second_pass

        def recorded(client, source, windows, holders, lo, hi):
            histogram, reused = self._original(client, source, windows, holders, lo, hi)
            self.calls.append((len(windows), reused))
            return histogram, reused

        td._second_pass = recorded
        return self

    def __exit__(self, *exc):
        td._second_pass = self._original


def kept_everywhere(client):
    """The (layers, bytes) every worker keeps."""
    return set(client.run(tasks.kept_summary).values())


class Figures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rasters = [("striped", striped(), False), ("tiled", tiled(), True),
                       ("one fraction", one_fraction(), True),
                       ("masked", masked(), False), ("mosaic of 16", mosaic(), True)]

    def test_statistics_and_class_counts_equal_the_whole_opening(self):
        for name, path, classes in self.rasters:
            whole_figures = cli("info", path, "--json")
            for size in (None, (17, 13), (1000, 1)):
                got = td.statistics(path, _client, window_size=size)
                expect_same(self, whole_figures, got, "%s %s" % (name, size))
            if classes:
                whole_classes = cli("info", path, "--classified", "--json")
                got = td.class_counts(path, _client, window_size=(33, 7))
                expect_same(self, whole_classes, got, name + " classified")

    def test_convert_writes_tiles_that_read_back_as_the_raster(self):
        path = self.rasters[0][1]
        out = os.path.join(_folder, "converted")
        vrt = td.convert(path, out, _client, window_size=(64, 50))
        self.assertEqual(vrt, os.path.join(out, "mosaic.vrt"))
        self.assertEqual(len(os.listdir(os.path.join(out, "tiles"))), 9)
        source = gdal.Open(path).ReadAsArray()
        copy = gdal.Open(vrt).ReadAsArray()
        np.testing.assert_array_equal(copy, source)  # no-data and NaN cells too
        expect_same(self, cli("info", path, "--json"), td.statistics(vrt, _client), "converted")
        self.assertFalse([n for n in os.listdir(_folder) if n.startswith(".converted")])
        with self.assertRaisesRegex(td.WindowedJobError, "exists already"):
            td.convert(path, out, _client)

    def test_convert_keeps_what_the_file_says_in_what_out_names(self):
        """Every kind of OUT (one GeoTIFF, a cloud-optimised one, a folder)
        holds what gdal_translate's copy of the same file holds."""
        sources = [("Int16 DEM", described_dem()), ("paletted with alpha", paletted_alpha()),
                   ("UInt16 masked, deflate tiles", masked_deflate()),
                   ("Float64 past float32", wide_floats())]
        for name, path in sources:
            reference = os.path.join(_folder, "reference.tif")
            gdal.Translate(reference, path, stats=False).FlushCache()
            want = what_it_says(reference)
            for out_name, driver in (("copy.tif", "GTiff"), ("copy.cog.tif", "COG"),
                                     ("copy", "VRT")):
                out = os.path.join(_folder, out_name)
                with self.subTest(source=name, out=out_name):
                    made = td.convert(path, out, _client, window_size=(7, 5))
                    self.assertEqual(made, out if driver != "VRT"
                                     else os.path.join(out, "mosaic.vrt"))
                    self.assertEqual(os.path.isfile(out), driver != "VRT")
                    opened = gdal.Open(made)
                    self.assertEqual(opened.GetDriver().ShortName,
                                     "GTiff" if driver == "COG" else driver)
                    opened = None
                    self.assertEqual(what_it_says(made), want)
                    self.assertFalse([n for n in os.listdir(_folder) if n.startswith(".copy")])
                if os.path.isdir(out):
                    shutil.rmtree(out)
                elif os.path.lexists(out):
                    os.remove(out)
        with self.assertRaisesRegex(td.WindowedJobError, "not HFA"):
            td.convert(sources[0][1], os.path.join(_folder, "copy.img"), _client)
        self.assertFalse(os.path.lexists(os.path.join(_folder, "copy.img")))

    def test_a_lost_worker_changes_no_figure(self):
        path = os.path.join(_folder, "long.tif")
        write("long.tif", grid(fractional, 600, 200), nodata=-5.0)
        expected = cli("info", path, "--json")
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=":0", silence_logs=logging.CRITICAL) as cluster, \
                Client(cluster) as client:
            result = {}
            job = threading.Thread(target=lambda: result.update(
                figures=td.statistics(path, client, window_size=(30, 10))))
            job.start()
            # Once some windows are done, one worker is killed mid-job.
            deadline = time.time() + 30
            while time.time() < deadline and not some_window_done(cluster):
                time.sleep(0.02)
            victim = next(iter(client.run(os.getpid).values()))
            os.kill(victim, signal.SIGKILL)
            job.join(120)
            self.assertFalse(job.is_alive())
            self.assertNotIn(victim, client.run(os.getpid).values())
        expect_same(self, expected, result["figures"], "after a lost worker")

    def test_a_holder_lost_between_the_passes_changes_no_figure(self):
        path = os.path.join(_folder, "held.tif")
        write("held.tif", grid(fractional, 600, 200), nodata=-5.0)
        expected = cli("info", path, "--json")
        merge, gather = td._merge_values, td._gather
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=":0", silence_logs=logging.CRITICAL) as cluster, \
                Client(cluster) as client, SecondPass() as second:
            lost, first_pass, late = [], [], []

            def late_release(client, futures):
                # The futures are held to the job's end, as if the client's
                # release of them went out late (it goes in a later batch).
                late.append(futures)
                return gather(client, futures)

            def kill_a_holder(parts):
                # Once the first pass is merged, a worker that keeps layers dies.
                # Its tasks must be forgotten by then: one still wanted would be
                # run again on the other worker, which would keep its layer too.
                first_pass.append(client.run_on_scheduler(wanted, "measure_values"))
                holders = client.run(lambda: (os.getpid(), tasks.kept_summary()[0]))
                pid, layers = max(holders.values(), key=lambda h: h[1])
                os.kill(pid, signal.SIGKILL)
                lost.append(layers)
                return merge(parts)

            td._merge_values, td._gather = kill_a_holder, late_release
            try:
                figures = td.statistics(path, client, window_size=(30, 10), keep_bytes=1 << 30)
            finally:
                td._merge_values, td._gather = merge, gather
                late.clear()
        expect_same(self, expected, figures, "after a holder was lost")
        self.assertEqual(first_pass, [0], "first-pass tasks the scheduler still held")
        windows, reused = second.calls[0]
        self.assertGreater(lost[0], 0)
        self.assertLessEqual(reused, windows - lost[0])


class OneRead(unittest.TestCase):
    def test_whole_values_are_read_once(self):
        cases = [("Int16 with no-data and a mask", masked_whole(), None, 0),
                 ("Int16, a window a block", tiled(), None, 0),
                 ("whole Float32 but for one cell", one_fraction(), (16, 16), 1)]
        for name, path, size, read_again in cases:
            with SecondPass() as second:
                got = td.statistics(path, _client, window_size=size)
            expect_same(self, cli("info", path, "--json"), got, name)
            self.assertEqual([c[0] for c in second.calls], [read_again] if read_again else [],
                             name)

    def test_a_mosaics_windows_follow_its_files_blocks(self):
        dataset, path = write("big_tiles.tif", grid(fractional, 300, 300), nodata=-5.0,
                              options=["TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"])
        dataset = None
        vrt = os.path.join(_folder, "big_tiles.vrt")
        gdal.BuildVRT(vrt, [path]).FlushCache()
        mosaic = gdal.Open(vrt)
        self.assertEqual(mosaic.GetRasterBand(1).GetBlockSize(), [128, 128])
        self.assertEqual(tasks._planning_block(vrt, mosaic.GetRasterBand(1)), [256, 256])
        mosaic = None
        expect_same(self, cli("info", vrt, "--json"), td.statistics(vrt, _client),
                    "a mosaic of 256-line tiles")

    def test_kept_layers_and_second_reads_give_the_same_figures(self):
        path = striped()  # NaN, -9999, no-data -5 and fractions
        expected = cli("info", path, "--json")
        windows = len(td.fixed_windows(173, 131, 40, 30))
        for budget in (0, 1 << 30):
            with SecondPass() as second:
                got = td.statistics(path, _client, window_size=(40, 30), keep_bytes=budget)
            expect_same(self, expected, got, "budget %d" % budget)
            [(counted, reused)] = second.calls
            self.assertEqual(counted, windows, "budget %d" % budget)
            # Dask may hand a kept window's task to an idle worker, which reads it again.
            if budget:
                self.assertGreater(reused, 0, "budget %d" % budget)
            else:
                self.assertEqual(reused, 0, "budget 0")
            self.assertEqual(kept_everywhere(_client), {(0, 0)}, "budget %d" % budget)

    def test_no_kept_layer_outlives_its_job(self):
        cut = os.path.join(_folder, "cut_late.tif")
        write("cut_late.tif", grid(fractional, 200, 100))
        with open(cut, "r+b") as f:  # the first rows stay readable
            f.truncate(os.path.getsize(cut) * 3 // 4)
        with self.assertRaisesRegex(td.WindowedJobError, r"cut_late.tif: window"):
            td.statistics(cut, _client, window_size=(200, 5), keep_bytes=1 << 30)
        self.assertEqual(kept_everywhere(_client), {(0, 0)}, "after a failed job")
        # A job whose client vanished left a layer on every worker: the next
        # job's first window releases it, also where that job reads once.
        good = striped()
        client_gone = _client.run(_keep_a_window, good)
        self.assertEqual(set(client_gone.values()), {True})
        td.statistics(tiled(), _client, keep_bytes=1 << 30)
        self.assertEqual(kept_everywhere(_client), {(0, 0)}, "after an abandoned job")


class SameAsTheProgram(unittest.TestCase):
    """The Dask jobs plan, check and merge through the program's own library:
    the same windows as `tessella stats` plans, and its figures bit for bit
    (the same records merged in the same order)."""

    @staticmethod
    def program_windows(path, width, height, size):
        """The windows `tessella stats` plans for path (its job's plan)."""
        jobs = td._jobs

        class Request(ctypes.Structure):
            _fields_ = [("path", ctypes.c_char_p), ("width", ctypes.c_int32),
                        ("height", ctypes.c_int32), ("classified", ctypes.c_int32),
                        ("workers", ctypes.c_int32), ("windowColumns", ctypes.c_int32),
                        ("windowRows", ctypes.c_int32), ("keptBytes", ctypes.c_uint64),
                        ("progress", ctypes.c_void_p), ("progressContext", ctypes.c_void_p),
                        ("band", ctypes.c_int32)]

        lib = jobs.lib()
        lib.PlanStatisticsJob.restype = ctypes.c_void_p
        lib.PlanStatisticsJob.argtypes = [ctypes.POINTER(Request)]
        lib.GetStatisticsJobWindows.restype = ctypes.c_int64
        lib.GetStatisticsJobWindows.argtypes = [ctypes.c_void_p,
                                                ctypes.POINTER(jobs.StatisticsWindow),
                                                ctypes.c_int64]
        lib.DisposeStatisticsJob.argtypes = [ctypes.c_void_p]
        request = Request(path.encode(), width, height, 0, 1, *(size or (0, 0)), 0, None, None,
                          1)
        job = lib.PlanStatisticsJob(ctypes.byref(request))
        try:
            count = lib.GetStatisticsJobWindows(job, None, 0)
            windows = (jobs.StatisticsWindow * count)()
            lib.GetStatisticsJobWindows(job, windows, count)
        finally:
            lib.DisposeStatisticsJob(job)
        return [tasks.Window(w.column, w.row, w.width, w.height) for w in windows]

    def test_plans_coverage_and_figures_are_the_programs(self):
        cases = [("striped Float32", striped(), None), ("tiled Int16", tiled(), None),
                 ("striped in 40 x 30 windows", striped(), (40, 30)),
                 ("a mosaic of 16", mosaic(), None)]
        for name, path, size in cases:
            source, header, plan = td._plan(path, _client, None, size)
            width, height = header["size"]
            self.assertEqual(plan, self.program_windows(path, width, height, size), name)
            self.assertEqual(td.coverage_problem(plan, width, height), "", name)
            program = cli("stats", path, "--json", *(["--window", "%d,%d" % size] if size else []))
            figures = td.statistics(path, _client, window_size=size)
            for key, value in figures.items():
                if key != "path":
                    self.assertEqual(value, program[key], "%s: %s" % (name, key))
        # A gap, an overlap and a window beyond the raster, as the program words them.
        said = {"gap": td.coverage_problem([tasks.Window(0, 0, 10, 5)], 10, 10),
                "overlap": td.coverage_problem([tasks.Window(0, 0, 10, 6),
                                                tasks.Window(3, 5, 7, 5)], 10, 10),
                "beyond": td.coverage_problem([tasks.Window(0, 5, 10, 6)], 10, 10)}
        self.assertEqual(said, {
            "gap": "50 of the raster's cells are in no window",
            "overlap": "window 0 (column 0, row 0, 10 x 6) overlaps window 1 "
                       "(column 3, row 5, 7 x 5)",
            "beyond": "window 0 (column 0, row 5, 10 x 6) reaches beyond the raster's "
                      "10 x 10 cells"})


class WindowLayers(unittest.TestCase):
    def test_a_window_opens_as_its_own_copy_opens(self):
        """A window layer holds what the whole opening of the same cells
        copied out holds: values, range, bins and the distribution."""
        from tessella import layer as engine_layer

        window = tasks.Window(13, 9, 50, 40)
        for name, path in (("no-data and NaN", striped()), ("a mask", masked())):
            copy = os.path.join(_folder, "window_of_%s.tif" % os.path.basename(path)[:-4])
            gdal.Translate(copy, path, srcWin=list(window)).FlushCache()
            with self.subTest(name), tasks.open_window(path, window) as got, \
                    engine_layer.open(copy) as want:
                np.testing.assert_array_equal(got.values, want.values)
                self.assertEqual((got.min, got.max), (want.min, want.max))
                np.testing.assert_array_equal(got.distribution, want.distribution)
                np.testing.assert_array_equal(got.bins, want.bins)


def _keep_a_window(path):
    """What a first-pass task of a job whose client then vanished leaves."""
    window = tasks.Window(0, 0, 10, 10)
    with tasks._engine_lock:
        return tasks.kept.offer("vanished", window, tasks.open_window(path, window), 1 << 20)


class BadInput(unittest.TestCase):
    def test_failures_name_what_failed_and_leave_nothing(self):
        good = os.path.join(_folder, "small.tif")
        write("small.tif", grid(fractional, 40, 30))
        empty = os.path.join(_folder, "empty.vrt")
        with open(empty, "w") as f:
            f.write('<VRTDataset rasterXSize="0" rasterYSize="10">'
                    '<VRTRasterBand dataType="Float32" band="1"/></VRTDataset>')
        cut = os.path.join(_folder, "cut.tif")
        write("cut.tif", grid(fractional, 200, 100))
        with open(cut, "r+b") as f:
            f.truncate(os.path.getsize(cut) // 2)
        cases = [
            (os.path.join(_folder, "absent.tif"), {}, "absent.tif: cannot open it"),
            (empty, {}, "empty.vrt: cannot open it"),
            (cut, {"window_size": (200, 10)}, r"cut.tif: window \(column 0, row \d+"),
            (good, {"windows": [tessella.Window(0, 0, 40, 20)]},
             "400 of the raster's cells are in no window"),
            (good, {"windows": [(0, 0, 40, 30), (0, 0, 1, 1)]}, "overlaps window 1"),
            (good, {"windows": [(0, 0, 40.5, 30)]}, "window 0 .* is not four whole numbers"),
        ]
        for path, arguments, says in cases:
            stem = os.path.join(_folder, "out_" + os.path.basename(path).replace(".", "_"))
            outs = [stem, stem + ".tif"]  # a folder, one GeoTIFF
            jobs = [("statistics", lambda: td.statistics(path, _client, **arguments)),
                    ("class_counts", lambda: td.class_counts(path, _client, **arguments))]
            jobs += [("convert to " + os.path.basename(out),
                      lambda out=out: td.convert(path, out, _client, **arguments)) for out in outs]
            for name, job in jobs:
                with self.assertRaisesRegex(td.WindowedJobError, says) as failure:
                    job()
                # While the failure (which holds the job's futures) is at hand,
                # the failed job's other windows are no longer run.
                self.assertEqual(_client.run_on_scheduler(wanted), 0, "%s of %s, %s" % (
                    name, os.path.basename(path), failure.exception))
            for out in outs:
                self.assertFalse(os.path.lexists(out))
        self.assertFalse([n for n in os.listdir(_folder) if n.startswith(".out_")])
        with self.assertRaisesRegex(td.WindowedJobError, "cannot write into the folder"):
            td.convert(good, os.path.join(_folder, "absent", "out"), _client)

    def test_what_appears_at_out_during_the_job_is_left_as_it_is(self):
        """Another process makes OUT while the tiles are written: an empty
        folder, a folder with a file, a file. The job fails and leaves it."""
        path = os.path.join(_folder, "appears.tif")
        write("appears.tif", grid(fractional, 40, 30))

        def folder(out):
            os.mkdir(out)

        def folder_with_a_file(out):
            os.mkdir(out)
            open(os.path.join(out, "theirs"), "w").close()

        def a_file(out):
            open(out, "w").close()

        class MakesOutMidJob:
            """The job's client, which makes OUT as the tiles are sent out."""

            def __init__(self, make, out):
                self.make, self.out = make, out

            def map(self, *arguments, **options):
                self.make(self.out)
                return _client.map(*arguments, **options)

            def __getattr__(self, name):
                return getattr(_client, name)

        for make in (folder, folder_with_a_file, a_file):
            with self.subTest(make.__name__):
                out = os.path.join(_folder, "appears_" + make.__name__)
                with self.assertRaisesRegex(td.WindowedJobError, "appeared .* left as it is"):
                    td.convert(path, out, MakesOutMidJob(make, out), window_size=(20, 15))
                self.assertFalse(os.path.exists(os.path.join(out, "mosaic.vrt")))
                self.assertFalse([n for n in os.listdir(_folder)
                                  if n.startswith(".appears_" + make.__name__)])

    def test_a_dropped_task_opens_nothing(self):
        """A task of a failed job that a worker begins after the job failed
        (Dask had handed it over) must not write where the client cleans up."""
        write("dropped.tif", grid(whole, 20, 10), nodata=0, dtype=gdal.GDT_Int16)
        source = tasks.Source(os.path.join(_folder, "dropped.tif"), "a failed job")
        window = tasks.Window(0, 0, 20, 10)
        dropped = "count_classes-dropped"
        _client.run(tasks.drop_tasks, [dropped])
        with self.assertRaisesRegex(td.WindowedJobError, "its job has failed"):
            _client.submit(tasks.count_classes, source, window, key=dropped).result()
        counts = _client.submit(tasks.count_classes, source, window, key="count_classes-kept")
        self.assertEqual(sum(td._jobs.figures_of(counts.result()).classes), 200)

    def test_command_line(self):
        good = os.path.join(_folder, "command.tif")
        write("command.tif", grid(whole, 50, 40), nodata=0, dtype=gdal.GDT_Int16)
        with socket.socket() as probe:  # a port nobody listens on
            probe.bind(("127.0.0.1", 0))
            silent = "tcp://127.0.0.1:%d" % probe.getsockname()[1]
        address = _cluster.scheduler_address
        runs = [
            (["stats", good, "--json", "--scheduler", address], 0, ""),
            (["stats", good, "--classified", "--json", "--scheduler", address], 0, ""),
            (["stats", good, "--scheduler", silent, "--timeout", "2"], 1,
             "cannot reach the scheduler at " + silent),
            (["stats", os.path.join(_folder, "absent.tif"), "--scheduler", address], 1,
             "absent.tif: cannot open it"),
            (["stats", good, "--window", "0,3"], 2, "--window"),
            (["stats", good, "--keep-memory", "-1"], 2, "--keep-memory"),
        ]
        for args, status, says in runs:
            done = subprocess.run([sys.executable, "-m", "tessella.distributed", *args],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, status, done.stderr)
            self.assertIn(says, done.stderr)
            if status == 0:
                classified = "--classified" in args
                whole_figures = cli("info", good, "--json", *(["--classified"] if classified
                                                              else []))
                expect_same(self, whole_figures, json.loads(done.stdout), " ".join(args))
        # Without a scheduler: a local cluster of its own.
        done = subprocess.run([sys.executable, "-m", "tessella.distributed", "stats", good,
                               "--json", "--workers", "2", "--keep-memory", "auto"],
                              capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        expect_same(self, cli("info", good, "--json"), json.loads(done.stdout), "local")


if __name__ == "__main__":
    unittest.main()
