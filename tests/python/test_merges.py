"""The merges of tessella.distributed without a cluster: window figures made
here from small arrays, merged, and compared with the figures of all the
windows' cells at once. The Dask tests show the same on real workers; these
name the merge that went wrong."""

import unittest

import numpy as np

from tessella import _jobs
from tessella import _window_tasks as tasks
from tessella import distributed as td


def record(histogram=None, classes=None, **fields):
    """The bytes of a figures record, as a task returns them."""
    figures = _jobs.no_figures()
    for name, value in fields.items():
        setattr(figures, name, value)
    if histogram is not None:
        figures.histogram[:] = [int(c) for c in histogram]
    if classes is not None:
        figures.classes[:] = [int(c) for c in classes]
    return bytes(figures)


# Misleading figures of a window without a valid cell: a merge that takes
# them in moves the extremes and the mean.
EMPTY = tasks.Part(record(count=0, mean=1e30, squares=1e30, minimum=-1e30, maximum=1e30),
                   None, None)


def part(values):
    """A window's first-pass figures, as a worker returns them."""
    v = np.asarray(values, dtype=np.float32).astype(np.float64)
    if v.size == 0:
        return EMPTY
    mean = v.mean()
    return tasks.Part(record(count=v.size, mean=mean, squares=float(((v - mean) ** 2).sum()),
                             minimum=float(v.min()), maximum=float(v.max()),
                             wholeNumbers=int(np.all(v == np.round(v)))), None, None)


def whole_part(values):
    """A window that counted its whole values: their table (values, counts)."""
    found, counts = np.unique(np.asarray(values, dtype=np.int32), return_counts=True)
    return part(values)._replace(values=(found.astype(np.int32), counts.astype(np.int64)))


def spread(seed, size, centre, scale):
    return np.random.default_rng(seed).normal(centre, scale, size).astype(np.float32)


class ValueMerge(unittest.TestCase):
    def test_count_extremes_mean_and_deviation_equal_all_the_cells_at_once(self):
        a, b = spread(1, 500, 10.0, 3.0), spread(2, 40, -200.0, 50.0)
        cases = [
            ("one window", [a]),
            ("empty windows first, between and last", [[], a, [], b, []]),
            ("the extremes in the last window", [a[:100], a[100:], [-1e4], [1e4]]),
            ("one cell beside many, far from their mean", [[1e6], spread(3, 10000, 0.0, 1.0)]),
            # A sum of squares taken about zero loses this spread to rounding.
            ("a small spread far from zero", [spread(4, 300, 1e7, 0.5),
                                              spread(5, 7, 1e7 + 2.0, 0.5)]),
            ("many windows of one cell", [[x] for x in b]),
        ]
        for name, windows in cases:
            cells = np.concatenate([np.asarray(w, dtype=np.float32) for w in windows]
                                   ).astype(np.float64)
            total = td._merge_values([part(w) for w in windows])
            self.assertEqual(total.count, cells.size, name)
            self.assertEqual(total.minimum, cells.min(), name)
            self.assertEqual(total.maximum, cells.max(), name)
            self.assertAlmostEqual(total.mean / cells.mean(), 1.0, 12, name)
            deviation = np.sqrt(total.squares / total.count)
            self.assertAlmostEqual(deviation / cells.std(), 1.0, 9, name)

    def test_no_valid_cell_gives_zero_extremes(self):
        total = td._merge_values([EMPTY, EMPTY])
        self.assertEqual((total.count, total.minimum, total.maximum), (0, 0.0, 0.0))

    def test_whole_numbers_only_when_every_window_holds_only_them(self):
        cases = [("all whole", [[1, 2], [3], [-7, 0]], True),
                 ("a fraction in the first window", [[1.5, 2], [3], [4]], False),
                 ("a fraction in the last window", [[1, 2], [3], [4, 0.25]], False)]
        for name, windows, whole in cases:
            self.assertIs(bool(td._merge_values([part(w) for w in windows]).wholeNumbers), whole,
                          name)


class WholeValueTables(unittest.TestCase):
    @staticmethod
    def binned_at_once(cells, lo, hi):
        """The 128 counts of all the cells, from one table of the whole span."""
        table = np.zeros(tasks.WHOLE_SPAN, dtype=np.int64)
        np.add.at(table, np.asarray(cells, dtype=np.int64) - tasks.WHOLE_LOWEST, 1)
        histogram = np.zeros(128, dtype=np.int64)
        with tasks._engine_lock:
            tasks.engine().HistogramOfWholeValues(tasks.WHOLE_LOWEST, tasks.WHOLE_SPAN,
                                                  table.ctypes.data, lo, hi,
                                                  histogram.ctypes.data)
        return histogram

    def test_the_merged_tables_bin_as_all_the_cells_at_once(self):
        rng = np.random.default_rng(7)
        cases = [
            ("one window", [rng.integers(0, 256, 1000)]),
            ("windows sharing values, each starting elsewhere",
             [rng.integers(-40, 10, 300), rng.integers(-5, 60, 200), [59, 59, -40]]),
            ("a window with no valid cell between", [[3, 4, 4], [], [9, 12]]),
            ("the ends of the counted span", [[tasks.WHOLE_LOWEST, 0],
                                              [tasks.WHOLE_LOWEST + tasks.WHOLE_SPAN - 1]]),
            ("one value only", [[5, 5], [5]]),
        ]
        for name, windows in cases:
            cells = np.concatenate([np.asarray(w, dtype=np.int64) for w in windows])
            lo, hi = float(cells.min()), float(cells.max())
            got = td._bin_whole_values([whole_part(w) for w in windows], lo, hi)
            np.testing.assert_array_equal(got, self.binned_at_once(cells, lo, hi), name)
            self.assertEqual(int(got.sum()), cells.size, name)

    def test_windows_read_once_and_read_again_add_up(self):
        """The first pass's tables, and a second pass for the windows that
        kept no table (only those that hold a valid cell)."""
        windows = [tasks.Window(0, r, 4, 1) for r in range(4)]
        parts = [whole_part([1, 2, 2, 3]), part([0.5, 2.5]), part([]), whole_part([3, 3])]
        again = np.arange(128, dtype=np.int64)
        client = _SecondPassClient({windows[1]: again})
        total = td._merge_values(parts)
        got = td._histogram(client, tasks.Source("x.tif", "job"), windows, parts, total)
        tables = self.binned_at_once([1, 2, 2, 3, 3, 3], total.minimum, total.maximum)
        np.testing.assert_array_equal(got, tables + again)
        self.assertEqual(client.asked, [windows[1]])


class _SecondPassClient:
    """Stands in for a Dask client in the second pass: each window asked for
    gives the counts it is given here."""

    def __init__(self, counts):
        self.counts, self.asked = counts, []

    def map(self, function, sources, windows, lows, highs, **where):
        self.asked += windows
        return [(record(histogram=self.counts[w]), False) for w in windows]

    def gather(self, futures):
        return futures

    def cancel(self, futures):
        pass


class ClassCounts(unittest.TestCase):
    def test_the_windows_counts_add_up_to_all_the_cells_at_once(self):
        rng = np.random.default_rng(11)
        cases = [
            ("codes 0 and 254 and no class", [[0, 254, 255, 255], [0, 7], [254]]),
            ("no cell without a class", [[1, 2, 3], [3, 3]]),
            ("only cells without a class", [[255, 255], [255]]),
            ("many windows", [rng.integers(0, 256, 97) for _ in range(9)]),
        ]
        for name, windows in cases:
            bins = [np.asarray(w, dtype=np.uint8) for w in windows]
            got = td._merge_classes([record(classes=np.bincount(b, minlength=256)) for b in bins])
            every = np.bincount(np.concatenate(bins), minlength=256)
            self.assertEqual(got["classes"], [{"code": c, "cells": int(every[c])}
                                              for c in range(255) if every[c]], name)
            self.assertEqual(got["noClassCells"], int(every[255]), name)


class Plans(unittest.TestCase):
    def test_windows_are_the_libraries_and_checked_as_the_engine_opens_them(self):
        self.assertEqual(td.fixed_windows(10, 10, 3, 4)[-1], tasks.Window(9, 8, 1, 2))
        self.assertEqual(len(td.plan_windows(100000, 7, 256, 256, 500)), 391)
        self.assertEqual(td.fixed_windows(0, 10, 3, 4), [])
        cases = [("a whole number too large", (0, 0, 1 << 40, 5), "beyond the cells"),
                 ("a fraction", (0, 0.5, 4, 5), "not four whole numbers")]
        for name, terms, says in cases:
            with self.assertRaisesRegex(td.WindowedJobError, says, msg=name):
                td._whole_window(0, terms, "x.tif")


if __name__ == "__main__":
    unittest.main()
