"""The streaming writer as a context manager: each kind of sink reads back
as written, failures raise with the engine's reason, and a block that raises
leaves no file."""

import os
import unittest

import numpy as np

import tessella
from support import ScratchCase, same_floats

TRANSFORM = (10.0, 2.0, 0.0, 50.0, 0.0, -2.0)


class StreamingWriter(ScratchCase):
    def grid(self):
        grid = np.arange(24, dtype=np.float32).reshape(4, 6) * np.float32(1.5)
        grid[2, 3] = -9999
        return grid

    def test_a_geotiff_written_out_of_order_reads_back(self):
        grid = self.grid()
        target = self.path("stream.tif")
        with tessella.Writer(target, grid.shape, geotransform=TRANSFORM) as out:
            for row in (3, 0, 2, 1):
                out.write_row(row, grid[row])
        with tessella.open(target) as again:
            self.assertTrue(same_floats(again.values, grid))
            self.assertEqual(again.geotransform, TRANSFORM)

    def test_ascii_and_raw_rows_in_call_order(self):
        grid = self.grid()
        with tessella.Writer(self.path("stream.asc"), grid.shape, kind="ascii",
                             geotransform=TRANSFORM) as out:
            for row in grid:
                out.write_row(0, row)
        with tessella.open(self.path("stream.asc")) as again:
            self.assertTrue(same_floats(again.values, grid))
        with tessella.Writer(self.path("stream.raw"), grid.shape, kind="raw") as out:
            for row in grid:
                out.write_row(0, row)
        with open(self.path("stream.raw"), "rb") as raw:
            self.assertEqual(raw.read(), grid.astype("<f4").tobytes())

    def test_classified_rows(self):
        codes = (np.arange(12, dtype=np.int32) % 5).reshape(3, 4)
        with tessella.Writer(self.path("codes.tif"), codes.shape, classified=True,
                             nodata=255) as out:
            for row in range(3):
                out.write_row(row, codes[row])
        with tessella.open(self.path("codes.tif")) as again:
            self.assertTrue(same_floats(again.values, codes.astype(np.float32)))

    def test_failures_raise_and_leave_nothing(self):
        target = self.path("missing/folder/out.tif")
        with self.assertRaises(tessella.TessellaError) as caught:
            with tessella.Writer(target, (2, 2)):
                self.fail("the block must not run")
        self.assertIn("missing/folder", str(caught.exception))

        with tessella.Writer(self.path("first.tif"), (1, 2)) as first:
            with self.assertRaisesRegex(tessella.TessellaError, "still open"):
                tessella.Writer(self.path("second.tif"), (1, 2)).start()
            with self.assertRaisesRegex(ValueError, "row of 2 cells"):
                first.write_row(0, [1, 2, 3])
            first.write_row(0, [1, 2])
        self.assertTrue(os.path.exists(self.path("first.tif")))

        with self.assertRaisesRegex(RuntimeError, "stop"):
            with tessella.Writer(self.path("broken.tif"), (2, 2)) as out:
                out.write_row(0, [1, 2])
                raise RuntimeError("stop")
        self.assertFalse(os.path.exists(self.path("broken.tif")))
        self.assertEqual(sorted(os.listdir(self.dir)), ["first.tif"], "no temporary file left")

        with self.assertRaisesRegex(ValueError, "kind"):
            tessella.Writer(self.path("x"), (1, 1), kind="png")

    def test_a_block_that_raises_keeps_an_earlier_file(self):
        target = self.path("kept.tif")
        with tessella.Writer(target, (1, 2)) as out:
            out.write_row(0, [5, 6])
        with open(target, "rb") as earlier:
            kept = earlier.read()
        probe = tessella.Writer(self.path("probe.tif"), (1, 1))
        probe.start()
        staged = not os.path.exists(self.path("probe.tif"))
        probe.close()
        if not staged:
            self.skipTest("this engine writes a streamed save in place")
        with self.assertRaisesRegex(RuntimeError, "stop"):
            with tessella.Writer(target, (1, 2)) as out:
                out.write_row(0, [1, 2])
                raise RuntimeError("stop")
        with open(target, "rb") as after:
            self.assertEqual(after.read(), kept)
        self.assertEqual(sorted(os.listdir(self.dir)), ["kept.tif", "probe.tif"])

    def test_a_block_that_raises_never_touches_the_file_or_its_link(self):
        os.mkdir(self.path("real"))
        real = self.path("real/kept.asc")
        with tessella.Writer(real, (1, 2), kind="ascii", geotransform=TRANSFORM) as out:
            out.write_row(0, [5, 6])
        with open(real, "rb") as earlier:
            kept = earlier.read()
        link = self.path("link.asc")
        os.symlink(real, link)
        # The name the old recovery stepped aside to, planted by someone else.
        os.symlink(real, self.path(".link.asc.kept-%d" % os.getpid()))
        for kind in ("ascii", "raw", "geotiff"):
            with self.assertRaisesRegex(RuntimeError, "stop"):
                with tessella.Writer(link, (1, 2), kind=kind, geotransform=TRANSFORM) as out:
                    out.write_row(0, [1, 2])
                    raise RuntimeError("stop")
            self.assertTrue(os.path.islink(link), kind)
            with open(real, "rb") as after:
                self.assertEqual(after.read(), kept, kind)
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["kept.asc"])

    def test_arguments_the_c_types_cannot_hold_are_refused(self):
        target = self.path("rows.tif")
        with self.assertRaises(ValueError):
            tessella.Writer(self.path("a\0b.tif"), (1, 1)).start()
        self.assertEqual(os.listdir(self.dir), [])
        with tessella.Writer(target, (2, 2), geotransform=TRANSFORM) as out:
            out.write_row(0, [1, 2])
            for row in (2 ** 32, 2 ** 31, -(2 ** 31) - 1):
                with self.assertRaises(OverflowError):
                    out.write_row(row, [7, 7])
            out.write_row(1, [3, 4])
        with tessella.open(target) as again:
            self.assertTrue(same_floats(again.values, np.array([[1, 2], [3, 4]], np.float32)))
        with self.assertRaises(ValueError):
            tessella.open(target + "\0.ignored")
        with self.assertRaises(OverflowError):
            tessella.Writer(self.path("big.tif"), (2 ** 32 + 1, 1)).start()


if __name__ == "__main__":
    unittest.main()
