#!/usr/bin/env bash
# Runs every benchmark program of a build folder, then the opening comparison
# (engine against a bare GDAL read) with peak memory from /usr/bin/time, then
# the performance table (bench/perf_table.py).
set -euo pipefail
build=${1:-build}
for program in "$build"/bench/*_bench; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program" --benchmark_min_time=0.5
done
if [ -x "$build/bench/open_compare" ]; then
    raster=${OPEN_COMPARE_RASTER:-$build/bench/open_compare_8192.tif}
    [ -f "$raster" ] || "$build/bench/open_compare" make "$raster" 8192
    for mode in bare engine; do
        echo "== open_compare $mode"
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -f "peak %M KiB" "$build/bench/open_compare" "$mode" "$raster"
        else
            "$build/bench/open_compare" "$mode" "$raster"
        fi
    done
    # A layer as one numpy array from Python, on the same raster: against
    # GDAL's ReadAsArray and against a memcpy of the grid.
    root=$(cd "$(dirname "$0")/.." && pwd)
    python=$(grep -s '^TESSELLA_PYTHON:' "$build/CMakeCache.txt" | cut -d= -f2- || true)
    if [ -n "$python" ] && "$python" -c 'import osgeo.gdal' 2>/dev/null; then
        echo "== python_grid"
        TESSELLA_LIBRARY=$(ls "$build"/libtessella.so.[0-9]* | head -1) PYTHONPATH=$root/python \
            "$python" "$root/bench/python_grid.py" "$raster"
        echo "== python_dataset"
        TESSELLA_LIBRARY=$(ls "$build"/libtessella.so.[0-9]* | head -1) PYTHONPATH=$root/python \
            "$python" "$root/bench/python_dataset.py" "$raster"
    fi
fi
# The render command against gdal_translate, and the split of a full-size render.
if [ -x "$build/bench/render_rasters" ] && [ -x "$build/tessella" ]; then
    bash "$(dirname "$0")/../bench/render_compare.sh" "$build"
fi
# The performance table: every row side by side in one run.
if [ -x "$build/bench/perf_passes" ] && command -v python3 >/dev/null; then
    echo "== performance table"
    python3 "$(dirname "$0")/../bench/perf_table.py" "$build"
fi
