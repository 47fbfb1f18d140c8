#!/usr/bin/env python3
"""The performance table, every row measured side by side in one run.

    bench/perf_table.py [BUILD_DIR] [--pairs N] [--quick]

Whole-process rows run each pair of programs once to warm the page cache,
then alternately (A B A B ...); a row's ratio is the median of the per-pair
ratios A / B, in CPU time (user + system) where each side runs on one thread
and in wall time where threads are the point (the many-core GeoTIFF row and
tessella info). In-process rows come from bench/perf_passes, which measures each
pass against a stream-sum loop over the same grid in the same run. Peak
memory is the whole process's maximum resident set (wait4). On a shared
machine the figures are noisy: the ratios, measured side by side, less so.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

parser = argparse.ArgumentParser(description="Runs every row of the performance table.")
parser.add_argument("build", nargs="?", default="build", help="build folder (default: build)")
parser.add_argument("--pairs", type=int, default=5, help="alternated pairs per row (default 5)")
parser.add_argument("--quick", action="store_true", help="small rasters, for a smoke run")
parser.add_argument("--data", help="folder for the test rasters (default BUILD/bench/perf-data)")
options = parser.parse_args()
build = os.path.abspath(options.build)
pairs = options.pairs
side = 2048 if options.quick else 8192
convert_side = 1024 if options.quick else 4096
ascii_side = 512 if options.quick else 2048

tessella = os.path.join(build, "tessella")
open_compare = os.path.join(build, "bench", "open_compare")
perf_passes = os.path.join(build, "bench", "perf_passes")
data = os.path.abspath(options.data or os.path.join(build, "bench", "perf-data"))
os.makedirs(data, exist_ok=True)
quiet_env = dict(os.environ, GDAL_PAM_ENABLED="NO")  # gdalinfo -stats writes no .aux.xml


def run(command, env=None):
    """Wall seconds, CPU seconds (user + system) and peak resident KiB of one process."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               env=env or quiet_env)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed: {' '.join(command)}\n{error}")
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def pair_ratio(a, b, env_a=None, env_b=None, before=None, cpu=True):
    """Median over alternated pairs of time(a) / time(b), after a warm-up.

    Rows of one thread on each side compare CPU time, which leaves out the
    time a process waits for a core on a shared machine; rows where threads
    are the point (cpu=False) compare wall time."""
    pick = 1 if cpu else 0
    for command, env in ((a, env_a), (b, env_b)):
        if before:
            before()
        run(command, env)
    ratios = []
    for _ in range(pairs):
        if before:
            before()
        ta = run(a, env_a)[pick]
        if before:
            before()
        tb = run(b, env_b)[pick]
        ratios.append(ta / tb)
    return statistics.median(ratios)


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
    print(f"  {job}: {figure} (goal {goal})", file=sys.stderr, flush=True)


def main():
    paths = make_inputs()
    cores = os.cpu_count() or 1
    print(f"perf table: {side}^2 Float32, {pairs} pairs per row, {cores} cores, "
          f"load average {os.getloadavg()[0]:.1f}", file=sys.stderr)

    # In-process passes, against the stream-sum loop of the same run.
    env = dict(os.environ, PERF_PASSES_SIDE=str(side))
    out = subprocess.run([perf_passes, str(2 * pairs + 1)], check=True, capture_output=True,
                         text=True, env=env).stdout
    passes = {line.split()[0]: float(line.split()[1]) for line in out.splitlines() if line}
    # Pass and stream milliseconds (thread CPU time) of each in-process row.
    times = {line.split()[0]: line.split()[2:4] for line in out.splitlines()
             if len(line.split()) >= 4}
    for key, job in (("statistics", "statistics pass (range walk + histogram walk)"),
                     ("statistics_smooth", "statistics pass, smooth surface"),
                     ("increments_only", "bound: one histogram increment per cell, nothing else"),
                     ("range_walk", "range + whole-number walk (made while reading)"),
                     ("whole_number", "whole-number test"),
                     ("normalize", "NormalizeValues"),
                     ("mark_classified", "LayerMarkClassifiedData"),
                     ("categories", "LayerGetCategories"),
                     ("fresh_mask", "SetCurrentMask derivation, fresh mask")):
        share = passes.get(key)
        if share is None:  # a build without this pass
            continue
        spent, stream = times.get(key, ("?", "?"))
        add(job, f"{share * 100:.0f} % of stream bandwidth ({float(spent):.0f} ms, stream "
            f"{float(stream):.0f} ms)", ">= 50 %", share >= 0.5)

    width = side
    rlg_row = width * 4
    add_ratio = lambda job, ratio, goal, limit: add(job, f"{ratio:.2f}x", goal, ratio <= limit)
    add_ratio(".rlg open vs fread of the same bytes",
              pair_ratio([open_compare, "engine", paths["rlg"]],
                         [open_compare, "fread", paths["rlg"], str(rlg_row)]), "<= 1.0x", 1.0)
    add_ratio(".flt open vs fread",
              pair_ratio([open_compare, "engine", paths["flt"]],
                         [open_compare, "fread", paths["flt"], str(rlg_row)]), "<= 1.2x", 1.2)
    many = pair_ratio([open_compare, "engine", paths["tiles"]],
                      [open_compare, "bare", paths["tiles"]], cpu=False)
    add_ratio(f"DEFLATE-tiled GeoTIFF open vs bare GDAL line read ({cores} cores)", many,
              "<= 0.4x with 4+ free cores", 0.4)
    one = pair_ratio(["taskset", "-c", "0", open_compare, "engine", paths["tiles"]],
                     ["taskset", "-c", "0", open_compare, "bare", paths["tiles"]])
    add_ratio("DEFLATE-tiled GeoTIFF open vs bare GDAL line read, one core", one, "<= 1.0x", 1.0)
    info = pair_ratio([tessella, "info", paths["tiles"]],
                      ["gdalinfo", "-stats", "-hist", paths["tiles"]], cpu=False)
    add(f"tessella info on DEFLATE tiles vs gdalinfo -stats -hist", f"{1 / info:.2f}x faster",
        ">= 3x faster", 1 / info >= 3.0)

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
        ratio = pair_ratio([tessella, "convert", source, target] + ours,
                           ["gdal_translate", "-q"] + theirs + [source, other],
                           before=remove(target, other))
        if name.endswith(".asc"):
            add(f"tessella {job} vs gdal_translate", f"{1 / ratio:.2f}x faster", "stays ahead",
                ratio < 1.0)
        else:
            add_ratio(f"tessella {job} vs gdal_translate", ratio, "<= 1.0x", 1.0)

    peaks = []
    for _ in range(pairs):
        _, _, peak = run([open_compare, "engine", paths["plain"]])
        peaks.append(peak)
    grids = side * side * 4 + side * ((side + 3) & ~3)
    ratio = statistics.median(peaks) * 1024 / grids
    add_ratio("peak memory of an opening vs value grid + bin grid", ratio, "<= 1.05x", 1.05)

    if "fresh_bitmap" in passes:
        add("fresh 4096^2 bitmap alone, one touch per page (bound of painting)",
            f"{passes['fresh_bitmap'] / 1e6:.0f} Mpix/s", "-", True)
    for key, job in (("paint_grey", "grey painting, fresh 4096^2 bitmap"),
                     ("paint_classified", "classified painting, fresh 4096^2 bitmap"),
                     ("paint_grey_masked", "grey painting with mask and highlight rows"),
                     ("paint_classified_masked", "classified painting with mask and highlight rows")):
        rate = passes[key]
        add(job, f"{rate / 1e6:.0f} Mpix/s", ">= 1.5 Gpix/s", rate >= 1.5e9)

    print()
    print("| job | now | goal | |")
    print("|---|---|---|---|")
    for job, figure, goal, met in rows:
        print(f"| {job} | {figure} | {goal} | {met} |")


if __name__ == "__main__":
    main()
