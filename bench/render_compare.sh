#!/usr/bin/env bash
# tessella render against gdal_translate on the same rasters, in the same run:
#   render --width 2048 of an 8192 x 8192 Float32 GeoTIFF, striped and
#   DEFLATE-tiled, against gdal_translate -of PNG -scale -ot Byte -outsize 2048 0;
#   pairs alternate which program goes first, and the ratio is that of the
#   medians of the wall times;
#   and a true-colour composite of 8192 x 8192 (three Byte bands, red, green,
#   blue) against gdal_translate -of PNG -outsize 2048 0;
# then a full-size render of a 4096 x 4096 raster split into reading,
# painting and writing (the program's own --timings).
# The machine may be shared: read the ratios, not the seconds.
#
#   bench/render_compare.sh [BUILD_DIR] [PAIRS]
set -euo pipefail
build=${1:-build}
pairs=${2:-7}
tessella="$build/tessella"
maker="$build/bench/render_rasters"
data="$build/bench"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
command -v gdal_translate >/dev/null || { echo "render_compare: gdal_translate missing" >&2; exit 1; }

make_raster() {  # NAME SIZE LAYOUT
    local path="$data/render_$1.tif"
    [ -f "$path" ] || "$maker" "$path" "$2" "$3"
    echo "$path"
}

seconds() {  # runs a command quietly and prints its wall time in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for layout in striped tiled; do
    raster=$(make_raster "${layout}_8192" 8192 "$layout")
    ours=() theirs=()
    for ((i = 0; i < pairs; i++)); do
        run_ours() { seconds "$tessella" render "$raster" -o "$out/ours.png" --width 2048 -q; }
        run_theirs() {
            seconds gdal_translate -q -of PNG -scale -ot Byte -outsize 2048 0 "$raster" "$out/theirs.png"
        }
        if ((i % 2 == 0)); then ours+=("$(run_ours)"); theirs+=("$(run_theirs)")
        else theirs+=("$(run_theirs)"); ours+=("$(run_ours)"); fi
    done
    m_ours=$(printf '%s\n' "${ours[@]}" | median)
    m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
    printf '== render --width 2048, 8192^2 Float32 %s: tessella %.3f s, gdal_translate %.3f s, ratio %.2f (medians of %d alternated pairs)\n' \
        "$layout" "$m_ours" "$m_theirs" "$(awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { print a / b }')" "$pairs"
    printf '   PNG sizes: tessella %d bytes, gdal_translate %d bytes\n' \
        "$(stat -c %s "$out/ours.png")" "$(stat -c %s "$out/theirs.png")"
done

# Three Byte bands named red, green, blue, drawn from the striped raster.
colour="$data/render_rgb_8192.tif"
[ -f "$colour" ] || gdal_translate -q -ot Byte -scale -b 1 -b 1 -b 1 -co PHOTOMETRIC=RGB \
    "$(make_raster striped_8192 8192 striped)" "$colour"
ours=() theirs=()
for ((i = 0; i < pairs; i++)); do
    run_ours() { seconds "$tessella" render "$colour" -o "$out/ours.png" --width 2048 -q; }
    run_theirs() { seconds gdal_translate -q -of PNG -outsize 2048 0 "$colour" "$out/theirs.png"; }
    if ((i % 2 == 0)); then ours+=("$(run_ours)"); theirs+=("$(run_theirs)")
    else theirs+=("$(run_theirs)"); ours+=("$(run_ours)"); fi
done
m_ours=$(printf '%s\n' "${ours[@]}" | median)
m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
printf '== render --width 2048, 8192^2 RGB Byte composite: tessella %.3f s, gdal_translate %.3f s, ratio %.2f (medians of %d alternated pairs)\n' \
    "$m_ours" "$m_theirs" "$(awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { print a / b }')" "$pairs"

raster=$(make_raster striped_4096 4096 striped)
echo "== full-size render of 4096^2 Float32 (3 runs):"
for ((i = 0; i < 3; i++)); do
    "$tessella" render "$raster" -o "$out/full.png" --timings -q 2>&1 >/dev/null | sed 's/^/   /'
done
