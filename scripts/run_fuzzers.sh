#!/usr/bin/env bash
# Runs every fuzz harness of a fuzz build for a set time each.
#   scripts/run_fuzzers.sh BUILD_DIR [SECONDS] [HARNESS...]
# Each harness starts from its committed seeds and grows a working corpus in
# fuzz/corpus-work/<harness> (not committed). A crash is written into
# fuzz/regressions/<harness>/, where it stays as a regression seed that the
# sanitizer build replays; the script then fails.
set -euo pipefail

build=${1:?usage: run_fuzzers.sh BUILD_DIR [SECONDS] [HARNESS...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : $# ))
root="$(cd "$(dirname "$0")/.." && pwd)"
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    harnesses=(layer_file_fuzzer float_grid_fuzzer geotiff_fuzzer range_figures_fuzzer)
fi

export ASAN_OPTIONS="detect_leaks=1:detect_odr_violation=0"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export GDAL_PAM_ENABLED=NO

status=0
for harness in "${harnesses[@]}"; do
    binary="$build/fuzz/$harness"
    if [ ! -x "$binary" ]; then
        echo "run_fuzzers: $binary not built (configure with -DTESSELLA_FUZZ=ON)" >&2
        exit 2
    fi
    work="$root/fuzz/corpus-work/$harness"
    regressions="$root/fuzz/regressions/$harness"
    mkdir -p "$work" "$regressions"
    echo "== $harness for ${seconds}s"
    if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$regressions/" "$work" "$root/fuzz/corpus/$harness"; then
        echo "run_fuzzers: $harness found a failure; its input is in $regressions/" >&2
        status=1
    fi
done
exit $status
