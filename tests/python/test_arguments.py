"""Arguments the binding refuses with a clear error instead of giving a
wrong answer: a fraction where a class code goes (never cut to the code
below it), complex and object arrays where real numbers go (never
converted in silence), a mask option that is not a pair."""

import warnings

import numpy as np

import tessella
from support import ScratchCase


class Refusals(ScratchCase):
    def test_each_refusal_names_what_is_wrong(self):
        layer = tessella.from_array(np.array([[1, 2], [2, 3]], np.float32))
        self.addCleanup(layer.close)
        raster = self.path("r.tif")
        tessella.save(raster, np.array([[1, 2], [2, 3]], np.uint8))
        complex_cells = np.array([[1 + 2j, 2]])
        objects = np.array([[1, 2]], dtype=object)

        def classified_row(values):
            with tessella.Writer(self.path("w.tif"), (1, 2), classified=True) as writer:
                writer.write_row(0, values)

        cases = [
            ("mask of a fraction", lambda: tessella.mask_from_layer(layer, 2.5), ValueError,
             "whole number, not 2.5"),
            ("union of a fraction", lambda: tessella.union_mask(layer, 1.5), ValueError,
             "whole number"),
            ("mask of NaN", lambda: tessella.mask_from_layer(layer, float("nan")), ValueError,
             "whole number"),
            ("bins of a fraction", lambda: tessella.from_bins([[1.7, 2]]), ValueError,
             "whole class codes, not 1.7"),
            ("classified row of a fraction", lambda: classified_row([1.5, 2]), ValueError,
             "whole class codes"),
            ("layer of complex cells", lambda: tessella.from_array(complex_cells), TypeError,
             "complex128"),
            ("layer of objects", lambda: tessella.from_array(objects), TypeError, "object"),
            ("bins of objects", lambda: tessella.from_bins(objects), TypeError, "object"),
            ("row of complex cells", lambda: classified_row(complex_cells[0]), TypeError,
             "complex"),
            ("saved objects", lambda: tessella.save(self.path("o.tif"), objects), TypeError,
             "object"),
            ("saved text", lambda: tessella.save(self.path("t.tif"), np.array([["a"]])),
             TypeError, "<U1"),
            ("render mask of one item", lambda: tessella.render(raster, mask=(raster,)),
             ValueError, r"\(MASKPATH, VALUE\)"),
        ]
        for what, call, error, says in cases:
            with self.subTest(what), warnings.catch_warnings():
                warnings.simplefilter("error")  # numpy's ComplexWarning is no refusal
                with self.assertRaisesRegex(error, says):
                    call()

    def test_whole_values_of_any_type_still_make_a_mask(self):
        layer = tessella.from_array(np.array([[1, 2], [2, 3]], np.float32))
        self.addCleanup(layer.close)
        for value in (2, 2.0, np.int64(2), np.float32(2)):
            with self.subTest(value=repr(value)):
                tessella.mask_from_layer(layer, value)
                self.assertEqual(tessella.mask_bounds(), (0, 0, 2, 2))
                self.assertEqual([tessella.is_masked(c, r) for r, c in ((0, 0), (0, 1))],
                                 [True, False])
        with tessella.from_bins(np.array([[1.0, 2.0]])) as bins:
            self.assertEqual(bins.bins.tolist(), [[1, 2]])
