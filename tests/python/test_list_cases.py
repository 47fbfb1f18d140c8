"""list_cases.py, which names the classes CTest runs one by one: a class
it missed would never run, and nothing would say so."""

import contextlib
import io
import os
import tempfile
import unittest

import list_cases

SOURCE = '''
import unittest
from support import ScratchCase

class Base(unittest.TestCase):
    def setUp(self):
        pass

class Inherits(Base):
    pass

class Own(ScratchCase):
    def test_one(self):
        pass

class Deeper(Inherits):
    pass

class Helper:
    def run(self):
        pass

class Shared(Base):
    def test_shared(self):
        pass

class FromShared(Shared):
    pass
'''


class ListCases(unittest.TestCase):
    def test_classes_with_tests_of_their_own_or_of_a_base_in_the_file(self):
        self.assertEqual(list_cases.test_classes(SOURCE), ["Own", "Shared", "FromShared"])

    def test_a_file_without_a_class_it_can_name_runs_whole(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = [("test_good.py", SOURCE, ["test_good.Own", "test_good.Shared",
                                               "test_good.FromShared"]),
                     ("test_broken.py", "class Broken(:\n", ["test_broken"]),
                     ("test_bare.py", "x = 1\n", ["test_bare"])]
            for name, text, expected in cases:
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    list_cases.main([path])
                self.assertEqual(out.getvalue().split(), expected, name)


if __name__ == "__main__":
    unittest.main()
