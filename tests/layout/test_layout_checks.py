"""The layout checks themselves: each rule caught on a small tree made for
it, and a clean tree passed."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_arrows  # noqa: E402
import check_compiled_once  # noqa: E402
import house_numbers  # noqa: E402

# A tree that keeps every rule: the engine over a layer and an io room,
# the picture library over the public header and an output piece, the
# program over the picture library.
CLEAN = {
    "include/tessella.h": "",
    "src/platform/output_set.h": "",
    "src/platform/private_heap.h": "",
    "src/layer/disk_layer.h": '#include "platform/private_heap.h"\n#include "tessella.h"\n',
    "src/io/layer_file.cpp": '#include "layer/disk_layer.h"\n#include <cstdio>\n',
    "src/engine/exports.cpp": '#include "io/layer_file.h"\n#include "layer/disk_layer.h"\n',
    "src/io/layer_file.h": "",
    "maps/gdal_scope.h": '#include <gdal.h>\n#include "platform/output_set.h"\n',
    "tools/tessella/common/commands.h": "",
    "tools/tessella/main.cpp": '#include "common/commands.h"\n#include "maps/gdal_scope.h"\n',
}

# Each case adds or replaces files of the clean tree and names a word the
# report must hold.
CASES = [
    ("layer reaches io", {"src/layer/disk_layer.cpp": '#include "io/layer_file.h"\n'},
     "layer -> io not allowed"),
    ("layer reaches engine", {"src/engine/guard.h": "",
                              "src/layer/open.cpp": '#include "engine/guard.h"\n'},
     "layer -> engine not allowed"),
    ("layer includes GDAL", {"src/layer/statistics.cpp": "#include <cpl_conv.h>\n"},
     "layer includes GDAL"),
    ("engine reaches the picture library", {"src/engine/exports.cpp": '#include "maps/gdal_scope.h"\n'},
     "engine -> maps not allowed"),
    ("the picture library reaches an engine internal",
     {"maps/raster.cpp": '#include "platform/private_heap.h"\n'}, "engine-internal header"),
    ("the picture library reaches the program",
     {"maps/raster.cpp": '#include "tools/tessella/common/commands.h"\n'}, "maps -> tools"),
    ("platform reaches up", {"src/platform/bitmap.cpp": '#include "layer/disk_layer.h"\n'},
     "platform -> layer not allowed"),
    ("a cycle", {"src/io/layer_file.h": '#include "layer/disk_layer.h"\n',
                 "src/layer/disk_layer.h": '#include "io/layer_file.h"\n'},
     "include cycle between rooms"),
]


def make_tree(folder, files):
    for relative, text in files.items():
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


class ArrowRules(unittest.TestCase):
    def problems(self, extra):
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, {**CLEAN, **extra})
            problems, notes, _ = check_arrows.offences(folder)
            return problems, notes

    def test_clean_tree_passes(self):
        problems, _ = self.problems({})
        self.assertEqual(problems, [])

    def test_each_rule_is_caught(self):
        for name, extra, expected in CASES:
            with self.subTest(name):
                problems, _ = self.problems(extra)
                self.assertTrue(any(expected in p for p in problems),
                                "%s: %r not in %r" % (name, expected, problems))

    def test_allowed_layer_gdal_include_passes_and_gone_ones_are_noted(self):
        kept = check_arrows.LAYER_GDAL_ALLOWED
        check_arrows.LAYER_GDAL_ALLOWED = {"src/layer/open.cpp", "src/layer/moved.h"}
        try:
            problems, notes = self.problems({"src/layer/open.cpp": "#include <gdal.h>\n"})
        finally:
            check_arrows.LAYER_GDAL_ALLOWED = kept
        self.assertEqual(problems, [])
        self.assertEqual(len(notes), 1, notes)
        self.assertIn("src/layer/moved.h", notes[0])


class CompiledOnce(unittest.TestCase):
    def repeated(self, entries):
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, {"maps/a.cpp": "", "maps/b.cpp": ""})
            build = os.path.join(folder, "build")
            os.mkdir(build)
            with open(os.path.join(build, "compile_commands.json"), "w") as out:
                json.dump([{"directory": build, "file": os.path.join(folder, f), "output": o}
                           for f, o in entries], out)
            return check_compiled_once.repeated(build, folder)

    def test_a_source_in_two_targets_is_named(self):
        twice = self.repeated([("maps/a.cpp", "lib/a.o"), ("maps/b.cpp", "lib/b.o"),
                               ("maps/a.cpp", "cli/a.o")])
        self.assertEqual(twice, {"maps/a.cpp": ["lib/a.o", "cli/a.o"]})

    def test_sources_compiled_once_pass(self):
        self.assertEqual(self.repeated([("maps/a.cpp", "a.o"), ("maps/b.cpp", "b.o")]), {})


class HouseNumbersTellRestatementsApart(unittest.TestCase):
    """Which lines the count of restated rules lists, and which it counts
    apart because they say why they are none."""

    SOURCE = "\n".join([
        "bool A(float v) { return std::isnan(v); }",                       # 1 counted
        "bool B(float v) { return v != v; }  // not a restatement: why",   # 2 apart
        "",
        "// not a restatement: the paragraph below",
        "int C(GDALRasterBandH b) { return GDALGetMaskFlags(b); }",         # 5 apart
        "int D(GDALRasterBandH b) { return GDALGetMaskFlags(b) + 1; }",     # 6 apart
        "",
        "int E(GDALRasterBandH b) { return GDALGetMaskFlags(b); }",         # 8 counted
        "bool F(const T& out) { return out.dtype != dtype; }",              # no NaN test
        "// not a restatement without a reason:",
        "bool G(float v) { return v != v; }",                               # 11 counted
    ])
    PYTHON = "\n".join([
        '"""A module whose docstring names',
        "GetMaskBand and read_masks in its prose.",
        '"""',
        "def read_masks(self):",                                            # the binding's name
        "    return band.GetMaskBand()",                                    # 5 counted
    ])

    def test_the_listed_and_the_told_apart(self):
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, {"maps/a.cpp": self.SOURCE, "python/tessella/b.py": self.PYTHON})
            found, apart = house_numbers.restated_rules(folder)
        self.assertEqual(found["maps/a.cpp"], {"missing cell: NaN test": [1, 11],
                                               "mask: mask flags": [8]})
        self.assertEqual(apart["maps/a.cpp"], [2, 5, 6])
        self.assertEqual(found["python/tessella/b.py"], {"mask: mask band": [5]})
        self.assertNotIn("python/tessella/b.py", apart)


if __name__ == "__main__":
    unittest.main()
