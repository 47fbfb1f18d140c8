"""Kill tables: a child that saves through the binding is killed just
before each step of its save in turn (every file opened for writing,
write, sync, rename, removal and folder made, counted by a preloaded hook,
so the instants are the same on any machine). Whatever the instant, the
path then holds the complete earlier set or the complete new one, never a
mix: while the new key file is not yet in, the set does not open at all
and the next output to the path completes it. After the next save nothing
of the killed one is left."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from tessella import distributed as td
from tessella._output_set import OutputSet
from support import ScratchCase

import kill_child

HERE = os.path.dirname(os.path.abspath(__file__))
HOOK = os.environ.get("TESSELLA_KILL_HOOK")


def files_of(folder):
    """The visible set: every file but the dot-named leftovers."""
    return {name: open(os.path.join(folder, name), "rb").read()
            for name in sorted(os.listdir(folder)) if not name.startswith(".")}


class Children:
    """The server of kill_child.py: one forked child per output made."""

    def __init__(self):
        environment = dict(os.environ, LD_PRELOAD=HOOK, OPENBLAS_NUM_THREADS="1")
        self.server = subprocess.Popen([sys.executable, os.path.join(HERE, "kill_child.py")],
                                       env=environment, cwd=HERE, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)

    def run(self, case, generation, path, kill_at):
        """The child's exit status: 0 done, -SIGKILL killed, 3 refused."""
        self.server.stdin.write("%s %d %s %d\n" % (case, generation, path, kill_at))
        self.server.stdin.flush()
        return int(self.server.stdout.readline())

    def close(self):
        self.server.stdin.close()
        self.server.wait()


@unittest.skipUnless(HOOK and os.path.exists(HOOK), "TESSELLA_KILL_HOOK names no built hook")
class KillCase(ScratchCase):
    def setUp(self):
        super().setUp()
        self.children = Children()
        self.addCleanup(self.children.close)


@unittest.skipUnless(HOOK and os.path.exists(HOOK), "TESSELLA_KILL_HOOK names no built hook")
class SaveKills(KillCase):
    def generation(self, case, generation):
        """The files one generation's save makes, made in a folder of its own."""
        folder = tempfile.mkdtemp(dir=self.dir)
        kill_child.save(case, generation, os.path.join(folder, kill_child.NAMES[case]))
        return files_of(folder)

    def test_a_killed_save_leaves_the_earlier_or_the_new_set(self):
        for case in kill_child.SAVES:
            earlier, new = self.generation(case, 0), self.generation(case, 1)
            self.assertNotEqual(earlier, new)
            folder = os.path.join(self.dir, case)
            os.mkdir(folder)
            path = os.path.join(folder, kill_child.NAMES[case])
            for at in range(1, 1000):
                kill_child.save(case, 0, path)
                self.assertEqual(files_of(folder), earlier)
                status = self.children.run(case, 1, path, at)
                with self.subTest(case=case, killed_before_step=at):
                    if status == 0:  # the save ran to its end before step `at`
                        self.assertEqual(files_of(folder), new)
                    else:
                        self.assertEqual(status, -signal.SIGKILL)
                        self.check_killed(case, path, earlier, new)
                if status == 0:
                    break
            self.assertGreater(at, 10, case)  # the table did cover a save

    def check_killed(self, case, path, earlier, new):
        folder = os.path.dirname(path)
        seen = files_of(folder)
        if kill_child.KEYS[case] in seen:
            self.assertIn(seen, (earlier, new))
        else:
            self.assertTrue(any(n.startswith(".") for n in os.listdir(folder)),
                            "the key is gone and nothing would complete the set")
        OutputSet(path).close()  # what the next output to the path does first
        self.assertIn(files_of(folder), (earlier, new))
        kill_child.save(case, 1, path)
        self.assertEqual(files_of(folder), new)
        self.assertEqual([n for n in os.listdir(folder) if n.startswith(".")], [])


@unittest.skipUnless(HOOK and os.path.exists(HOOK), "TESSELLA_KILL_HOOK names no built hook")
class ConvertKills(KillCase):
    """A client killed during tessella.distributed.convert (its tasks run
    in the client itself, so the kill ends them too) leaves nothing at OUT
    or the complete output (a folder of tiles, one GeoTIFF, a cloud-optimised
    one), and the next job to OUT removes what it left."""

    def test_a_killed_conversion_leaves_nothing_or_the_whole_output(self):
        from osgeo import gdal

        kill_child.raster(self.path("raster.tif"))
        expected = gdal.Open(self.path("raster.tif")).ReadAsArray()
        for name in ("out", "out.tif", "out.cog.tif"):  # a folder of tiles, one GeoTIFF
            out = self.path(name)
            for at in range(1, 1000):
                status = self.children.run("convert", 0, out, at)
                with self.subTest(out=name, killed_before_step=at):
                    if status != 0:
                        self.assertEqual(status, -signal.SIGKILL)
                    if os.path.lexists(out):
                        self.check_complete(out, expected)
                    try:
                        kill_child.convert(self.path("raster.tif"), out)
                    except td.WindowedJobError as error:
                        self.assertIn("exists already", str(error))
                    self.check_complete(out, expected)
                    self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])
                if status == 0:
                    break
                shutil.rmtree(out) if os.path.isdir(out) else os.remove(out)
            self.assertGreater(at, 10, name)  # the table did cover a conversion
            shutil.rmtree(out) if os.path.isdir(out) else os.remove(out)

    def check_complete(self, out, expected):
        from osgeo import gdal

        if os.path.isdir(out):
            self.assertEqual(sorted(os.listdir(out)), ["mosaic.vrt", "tiles"])
            out = os.path.join(out, "mosaic.vrt")
        made = gdal.Open(out)
        self.assertIsNotNone(made)
        self.assertTrue((made.ReadAsArray() == expected).all())


if __name__ == "__main__":
    unittest.main()
