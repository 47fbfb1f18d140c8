#!/usr/bin/env python3
"""The performance table, every row measured side by side in one run.

    bench/perf_table.py [BUILD_DIR] [--pairs N] [--quick] [--rows a,b,...]

Each row is a ratio against an anchor measured in the same run:

- Grid passes (bench/perf_passes, one processor): the bytes a pass moves per
  cell over its time, against a stream loop reading the same rows (4 bytes a
  cell) over its time, in alternated pairs; the share is the median over the
  pairs, in the thread's CPU time. The statistics and category walks also run
  on four processors against one, in wall time, alternated process by process;
  their ratio compares the fastest runs (the least disturbed by the other
  work on a shared machine).
- Painting: whole 4096 x 4096 pictures as a host paints them (a bitmap
  started, every row distinct, completed and disposed of), with transparent
  huge pages and without, both the steady state (the picture before had the
  same size; the calling thread's CPU time on one processor) and the first
  picture of a size (its memory is populated on worker threads: wall time on
  four processors); medians.
- Whole processes: each pair of programs runs once to warm the page cache,
  then alternately (A B A B ...); the ratio is the median of the per-pair
  ratios A / B, in CPU time (user + system) where each side runs on one
  thread, in wall time where threads are the point. The warm-up pair is a
  fresh figure of its own: where it differs from the primed median by more
  than a tenth it is shown beside it. Peak memory is the process's maximum
  resident set (wait4).

Every row prints its goal and whether it was met; the markdown table at the
end is what README's table shows. On a shared machine the figures are noisy:
the ratios, measured side by side, less so.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

parser = argparse.ArgumentParser(description="Runs every row of the performance table.")
parser.add_argument("build", nargs="?", default="build", help="build folder (default: build)")
parser.add_argument("--pairs", type=int, default=5, help="alternated pairs per row (default 5)")
parser.add_argument("--quick", action="store_true", help="small rasters, for a smoke run")
parser.add_argument("--data", help="folder for the test rasters (default BUILD/bench/perf-data)")
parser.add_argument("--rows", help="only these row groups: passes,threads,painting,opening,"
                                   "info,query,convert,memory")
options = parser.parse_args()
build = os.path.abspath(options.build)
pairs = options.pairs
side = 2048 if options.quick else 8192
convert_side = 1024 if options.quick else 4096
ascii_side = 512 if options.quick else 2048
groups = set(options.rows.split(",")) if options.rows else None

tessella = os.path.join(build, "tessella")
open_compare = os.path.join(build, "bench", "open_compare")
perf_passes = os.path.join(build, "bench", "perf_passes")
data = os.path.abspath(options.data or os.path.join(build, "bench", "perf-data"))
os.makedirs(data, exist_ok=True)
quiet_env = dict(os.environ, GDAL_PAM_ENABLED="NO")  # gdalinfo -stats writes no .aux.xml
usable = sorted(os.sched_getaffinity(0))
one_cpu = str(usable[0])


def cpu_list(count):
    return ",".join(str(c) for c in usable[:count])


def wanted(group):
    return groups is None or group in groups


def run(command, env=None, stdin=None):
    """Wall seconds, CPU seconds (user + system) and peak resident KiB of one process."""
    start = time.monotonic()
    source = open(stdin, "rb") if stdin else subprocess.DEVNULL
    process = subprocess.Popen(command, stdin=source, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env or quiet_env)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    if stdin:
        source.close()
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"failed: {' '.join(command)}\n{error}")
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


class Pair:
    """Alternated runs of two commands: primed and fresh time ratios, memory ratio."""

    def __init__(self, a, b, env_a=None, env_b=None, before=None, cpu=True, stdin=None):
        pick = 1 if cpu else 0
        runs = []
        for _ in range(pairs + 1):
            if before:
                before()
            ra = run(a, env_a, stdin)
            if before:
                before()
            rb = run(b, env_b, stdin)
            runs.append((ra, rb))
        fresh, primed = runs[0], runs[1:]
        self.fresh = fresh[0][pick] / fresh[1][pick]
        ratios = [ra[pick] / rb[pick] for ra, rb in primed]
        self.ratio = statistics.median(ratios)
        self.low, self.high = min(ratios), max(ratios)
        self.memory = statistics.median(ra[2] / rb[2] for ra, rb in primed)

    def text(self, inverse=False):
        def show(r):
            return f"{1 / r:.2f}x faster" if inverse else f"{r:.2f}x"
        low, high = (1 / self.high, 1 / self.low) if inverse else (self.low, self.high)
        figure = f"{show(self.ratio)} ({low:.2f}-{high:.2f})"
        if abs(self.fresh - self.ratio) > 0.1 * self.ratio:
            figure += f", fresh {show(self.fresh)}"
        return figure


def make_inputs():
    paths = {}
    plain = os.path.join(data, f"plain_{side}.tif")
    if not os.path.exists(plain):
        subprocess.run([open_compare, "make", plain, str(side)], check=True,
                       stdout=subprocess.DEVNULL)
    paths["plain"] = plain
    derived = {
        "tiles": (f"deflate_tiles_{side}.tif",
                  ["gdal_translate", "-q", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE"]),
        "convert_in": (f"plain_{convert_side}.tif",
                       ["gdal_translate", "-q", "-outsize", str(convert_side), str(convert_side)]),
        "ascii_in": (f"plain_{ascii_side}.tif",
                     ["gdal_translate", "-q", "-outsize", str(ascii_side), str(ascii_side)]),
    }
    for key, (name, command) in derived.items():
        path = os.path.join(data, name)
        if not os.path.exists(path):
            subprocess.run(command + [plain, path], check=True)
        paths[key] = path
    for ending in ("rlg", "flt"):
        path = os.path.join(data, f"plain_{side}.{ending}")
        if not os.path.exists(path):
            subprocess.run([tessella, "convert", plain, path], check=True)
        paths[ending] = path
    positions = os.path.join(data, f"cells_{side}.txt")
    if not os.path.exists(positions):
        chosen = random.Random(17)
        with open(positions, "w") as out:
            for _ in range(10000):
                out.write(f"{chosen.randrange(side)} {chosen.randrange(side)}\n")
    paths["cells"] = positions
    return paths


def remove(*paths):
    def clear():
        for path in paths:
            for candidate in (path, path[:-4] + ".hdr", path + ".aux.xml", path[:-4] + ".prj"):
                if os.path.exists(candidate):
                    os.remove(candidate)
    return clear


rows = []  # (job, figure text, goal text, met)


def add(job, figure, goal, met):
    rows.append((job, figure, goal, "met" if met else "NOT met"))
    print(f"  {job}: {figure} (goal {goal}, {'met' if met else 'NOT met'})", file=sys.stderr,
          flush=True)


def add_pair(job, pair, goal, limit, inverse=False):
    ratio = 1 / pair.ratio if inverse else pair.ratio
    add(job, pair.text(inverse), goal, ratio >= limit if inverse else ratio <= limit)


def guarded(group, rows_of_group):
    """Runs a group of rows; a build without what it needs skips them with a note."""
    if not wanted(group):
        return
    try:
        rows_of_group()
    except (RuntimeError, OSError, KeyError, ValueError) as failure:
        print(f"  {group}: skipped ({str(failure).splitlines()[0]})", file=sys.stderr)


def passes_output(cpus, names, repeats, extra=None):
    env = dict(os.environ, PERF_PASSES_SIDE=str(side), PERF_PASSES_ONLY=",".join(names),
               **(extra or {}))
    out = subprocess.run(["taskset", "-c", cpus, perf_passes, str(repeats)], check=True,
                         capture_output=True, text=True, env=env).stdout
    return {line.split()[0]: line.split()[1:] for line in out.splitlines() if line}


PASSES = (("statistics", "statistics pass (range walk + histogram walk with moments)"),
          ("statistics_smooth", "statistics pass, smooth surface"),
          ("increments_only", "bound: one histogram increment per cell, nothing else"),
          ("range_walk", "range + whole-number walk (made while reading)"),
          ("normalize", "NormalizeValues"),
          ("mark_classified", "LayerMarkClassifiedData"),
          ("categories", "LayerGetCategories"),
          ("fresh_mask", "SetCurrentMask derivation, fresh mask"))


def pass_rows():
    found = passes_output(one_cpu, [key for key, _ in PASSES], 2 * pairs + 1)
    for key, job in PASSES:
        if key not in found:  # a build without this pass
            continue
        share, spent, stream, moved = found[key][:4]
        add(f"{job}, one processor",
            f"{float(share) * 100:.0f} % of stream bandwidth ({moved} B/cell in {float(spent):.0f}"
            f" ms, stream {float(stream):.0f} ms)", ">= 50 %", float(share) >= 0.5)


def thread_rows():
    names = ["statistics", "categories"]
    wall = {"PERF_PASSES_WALL": "1"}
    fastest = {(name, n): [] for name in names for n in (1, 4)}
    for _ in range(3):
        for n in (1, 4):
            found = passes_output(cpu_list(n), names, pairs, wall)
            for name in names:
                fastest[(name, n)].append(float(found[name][4]))
    for name, job in (("statistics", "statistics pass"), ("categories", "LayerGetCategories")):
        one, four = min(fastest[(name, 1)]), min(fastest[(name, 4)])
        add(f"{job} on 4 processors vs 1 (fastest runs, wall)",
            f"{four / one:.2f}x ({four:.0f} ms vs {one:.0f} ms)", "<= 0.5x", four / one <= 0.5)


def painting_rows():
    names = ["paint_grey", "paint_classified", "paint_grey_masked", "paint_classified_masked",
             "paint_grey_first", "paint_classified_first", "fresh_bitmap"]
    labels = {"paint_grey": "grey painting", "paint_classified": "classified painting",
              "paint_grey_masked": "grey painting with mask and highlight rows",
              "paint_classified_masked": "classified painting with mask and highlight rows",
              "paint_grey_first": "grey painting, first picture of its size",
              "paint_classified_first": "classified painting, first picture of its size",
              "fresh_bitmap": "bound: a new 4096^2 bitmap alone, one touch per page"}
    steady = [name for name in names if not name.endswith("_first") and name != "fresh_bitmap"]
    for small in ("0", "1"):
        pages = "4 KiB pages" if small == "1" else "huge pages allowed"
        # The steady state paints on the calling thread alone: its CPU time on
        # one processor. A new mapping is populated on worker threads too:
        # wall time on four.
        found = passes_output(one_cpu, steady, pairs, {"PERF_PASSES_SMALL_PAGES": small})
        found.update(passes_output(cpu_list(4), [n for n in names if n not in steady], pairs,
                                   {"PERF_PASSES_WALL": "1", "PERF_PASSES_SMALL_PAGES": small}))
        for name in names:
            if name not in found:
                continue
            rate = float(found[name][0])
            bound = name == "fresh_bitmap"
            add(f"{labels[name]}, 4096^2, {pages}", f"{rate / 1e9:.2f} Gpix/s",
                "-" if bound else ">= 1.5 Gpix/s", bound or rate >= 1.5e9)


def opening_rows(paths):
    rlg_row = side * 4
    add_pair(".rlg open vs fread of the same bytes",
             Pair([open_compare, "engine", paths["rlg"]],
                  [open_compare, "fread", paths["rlg"], str(rlg_row)]), "<= 1.0x", 1.0)
    add_pair(".flt open vs fread",
             Pair([open_compare, "engine", paths["flt"]],
                  [open_compare, "fread", paths["flt"], str(rlg_row)]), "<= 1.2x", 1.2)
    tiles = paths["tiles"]
    threaded = dict(quiet_env, GDAL_NUM_THREADS="ALL_CPUS")
    for n in (1, 2, 4, 8):
        cpus = ["taskset", "-c", cpu_list(n)]
        add_pair(f"DEFLATE tiles open vs GDAL's threaded whole-band read, {n} processors",
                 Pair(cpus + [open_compare, "engine", tiles],
                      cpus + [open_compare, "whole", tiles], env_b=threaded, cpu=False),
                 "<= 1.0x", 1.0)
    two = ["taskset", "-c", cpu_list(2)]
    add_pair("DEFLATE tiles open vs bare GDAL line read, 2 processors",
             Pair(two + [open_compare, "engine", tiles], two + [open_compare, "bare", tiles],
                  cpu=False), "<= 0.6x", 0.6)
    one = ["taskset", "-c", one_cpu]
    add_pair("DEFLATE tiles open vs bare GDAL line read, one processor",
             Pair(one + [open_compare, "engine", tiles], one + [open_compare, "bare", tiles]),
             "<= 1.0x", 1.0)


def info_rows(paths):
    for key, kind in (("plain", "striped"), ("tiles", "DEFLATE tiles")):
        for form in ([], ["--json"]):
            add_pair(f"tessella info {' '.join(form)} on {kind} vs gdalinfo -stats -hist".replace(
                "  ", " "),
                Pair([tessella, "info", paths[key]] + form,
                     ["gdalinfo", "-stats", "-hist", paths[key]] + (["-json"] if form else []),
                     cpu=False), ">= 3x faster", 3.0, inverse=True)


def query_rows(paths):
    middle = str(side // 2)
    for key, kind in (("plain", "striped"), ("tiles", "DEFLATE tiles")):
        one = Pair([tessella, "query", paths[key], "--cell", middle, middle, "--valonly"],
                   ["gdallocationinfo", "-valonly", paths[key], middle, middle], cpu=False)
        many = Pair([tessella, "query", paths[key], "--cell", "-", "--valonly"],
                    ["gdallocationinfo", "-valonly", paths[key]], cpu=False,
                    stdin=paths["cells"])
        for count, pair in (("1 position", one), ("10 000 positions", many)):
            add(f"tessella query, {count}, {kind}, vs gdallocationinfo",
                f"time {pair.text()}, memory {pair.memory:.2f}x", "<= 1.0x both",
                pair.ratio <= 1.0 and pair.memory <= 1.0)


def convert_rows(paths):
    out_dir = os.path.join(data, "out")
    os.makedirs(out_dir, exist_ok=True)
    conversions = (
        ("convert .tif", paths["convert_in"], "a.tif", [], []),
        ("convert DEFLATE .tif", paths["convert_in"], "b.tif", ["--stream"],
         ["-co", "COMPRESS=DEFLATE"]),
        ("convert .flt", paths["convert_in"], "c.flt", [], ["-of", "EHdr"]),
        ("convert .asc", paths["ascii_in"], "d.asc", [], ["-of", "AAIGrid"]),
    )
    for job, source, name, ours, theirs in conversions:
        target = os.path.join(out_dir, name)
        other = os.path.join(out_dir, "gdal_" + name)
        pair = Pair([tessella, "convert", source, target] + ours,
                    ["gdal_translate", "-q"] + theirs + [source, other],
                    before=remove(target, other))
        if name.endswith(".asc"):
            add(f"tessella {job} vs gdal_translate", pair.text(inverse=True), "stays ahead",
                pair.ratio < 1.0)
        else:
            add_pair(f"tessella {job} vs gdal_translate", pair, "<= 1.0x", 1.0)


def memory_rows(paths):
    peaks = [run([open_compare, "engine", paths["plain"]])[2] for _ in range(pairs)]
    grids = side * side * 4 + side * ((side + 3) & ~3)
    ratio = statistics.median(peaks) * 1024 / grids
    add("peak memory of an opening vs value grid + bin grid", f"{ratio:.2f}x", "<= 1.05x",
        ratio <= 1.05)


def main():
    paths = make_inputs()
    print(f"perf table: {side}^2 Float32, {pairs} pairs per row, {len(usable)} usable "
          f"processors, load average {os.getloadavg()[0]:.1f}", file=sys.stderr)
    guarded("passes", pass_rows)
    guarded("threads", thread_rows)
    guarded("painting", painting_rows)
    guarded("opening", lambda: opening_rows(paths))
    guarded("info", lambda: info_rows(paths))
    guarded("query", lambda: query_rows(paths))
    guarded("convert", lambda: convert_rows(paths))
    guarded("memory", lambda: memory_rows(paths))
    print(f"load average at the end {os.getloadavg()[0]:.1f}", file=sys.stderr)

    print()
    print("| job | now | goal | |")
    print("|---|---|---|---|")
    for job, figure, goal, met in rows:
        print(f"| {job} | {figure} | {goal} | {met} |")


if __name__ == "__main__":
    main()
