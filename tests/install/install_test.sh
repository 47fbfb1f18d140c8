#!/usr/bin/env bash
# Installs a build into a fresh prefix and uses it as a stranger would: a C
# host built through find_package(Tessella) and through pkg-config, the
# program and the Python package, none with LD_LIBRARY_PATH.
# Arguments: the build folder, the consumer's source folder, a Python with numpy
# (or "" to leave the Python package out).
set -euo pipefail
build=$1
consumer=$2
python=${3:-}
unset LD_LIBRARY_PATH TESSELLA_LIBRARY PYTHONPATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(ls "$prefix"/lib/libtessella.so.*.*.* 2>/dev/null) || fail "no libtessella.so.MAJOR.MINOR.PATCH"
real=$(basename "$lib")
major=${real#libtessella.so.}; major=${major%%.*}
[ "$(readlink "$prefix/lib/libtessella.so.$major")" = "$real" ] || fail "no soname link"
[ -e "$prefix/lib/libtessella.so" ] || fail "no development link"
readelf -d "$lib" | grep -q "SONAME.*\[libtessella.so.$major\]" || fail "soname is not libtessella.so.$major"
maps=$prefix/lib/libtessella_maps.so.${real#libtessella.so.}
[ -f "$maps" ] || fail "no libtessella_maps.so.MAJOR.MINOR.PATCH"
[ "$(readlink "$prefix/lib/libtessella_maps.so.$major")" = "$(basename "$maps")" ] ||
    fail "no soname link of the picture library"
jobs=$prefix/lib/libtessella_jobs.so.${real#libtessella.so.}
[ -f "$jobs" ] || fail "no libtessella_jobs.so.MAJOR.MINOR.PATCH"
[ "$(readlink "$prefix/lib/libtessella_jobs.so.$major")" = "$(basename "$jobs")" ] ||
    fail "no soname link of the jobs library"
for file in include/tessella.h include/tessella_maps.h include/tessella_jobs.h lib/libtessella_maps.so \
            lib/libtessella_jobs.so include/tessella_convert.h lib/libtessella_convert.so \
            bin/tessella share/man/man1/tessella.1 lib/pkgconfig/tessella.pc \
            lib/cmake/Tessella/TessellaConfig.cmake lib/cmake/Tessella/TessellaConfigVersion.cmake; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done

# Through the CMake package.
cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
readelf -d "$work/cmake-build/consumer" | grep -q "NEEDED.*\[libtessella.so.$major\]" ||
    fail "the CMake consumer does not need the soname"
"$work/cmake-build/consumer" | grep -q "^tessella " || fail "the CMake consumer did not run"
if cmake -S "$consumer" -B "$work/cmake-other-major" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DWANTED_VERSION=$((major + 1)).0 >/dev/null 2>&1; then
    fail "find_package accepted another major version"
fi

# Through pkg-config.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir tessella)
# shellcheck disable=SC2046
cc -o "$work/consumer-pc" "$consumer/consumer.c" $(pkg-config --cflags --libs tessella) \
    -Wl,-rpath,"$libdir"
readelf -d "$work/consumer-pc" | grep -q "NEEDED.*\[libtessella.so.$major\]" ||
    fail "the pkg-config consumer does not need the soname"
"$work/consumer-pc" | grep -q "^tessella " || fail "the pkg-config consumer did not run"
[ "$(pkg-config --modversion tessella)" = "${real#libtessella.so.}" ] || fail "tessella.pc has another version"

# The program finds its library in the prefix.
"$prefix/bin/tessella" --help >/dev/null || fail "the installed program does not run"
loaded=$(ldd "$prefix/bin/tessella" | sed -n "s/^\s*libtessella.so.$major => \(\S*\) .*/\1/p")
[ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$lib")" ] ||
    fail "the installed program loads '$loaded', not the prefix's library"
loaded=$(ldd "$prefix/bin/tessella" | sed -n "s/^\s*libtessella_maps.so.$major => \(\S*\) .*/\1/p")
[ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$maps")" ] ||
    fail "the installed program loads '$loaded', not the prefix's picture library"
loaded=$(ldd "$prefix/bin/tessella" | sed -n "s/^\s*libtessella_jobs.so.$major => \(\S*\) .*/\1/p")
[ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$jobs")" ] ||
    fail "the installed program loads '$loaded', not the prefix's jobs library"

# The Python package finds the library of its prefix, and reads a raster.
if [ -n "$python" ]; then
    here=$(cd "$(dirname "$0")" && pwd)
    site=$(ls -d "$prefix"/lib/python3*/dist-packages 2>/dev/null | head -n 1)
    [ -n "$site" ] && [ -f "$site/tessella/__init__.py" ] || fail "the Python package is not installed"
    mkdir "$work/read"
    answer=$(cd "$work" && PYTHONPATH=$site "$python" "$here/read_raster.py" "$work/read") ||
        fail "the installed Python package cannot read a raster"
    [ "$(echo "$answer" | tail -n 1)" = "$(realpath "$lib")" ] ||
        fail "the Python package loaded $(echo "$answer" | tail -n 1)"
    said=$(cd "$work" && PYTHONPATH=$site "$python" -m tessella --version) ||
        fail "python3 -m tessella --version failed"
    echo "$said" | grep -q "^tessella [0-9.]* (library " || fail "python3 -m tessella --version said: $said"
    # The windowed jobs' library is found beside the engine of the prefix.
    found=$(cd "$work" && PYTHONPATH=$site "$python" -c '
import os
from tessella import _jobs
print(len(_jobs.fixed_windows(10, 10, 3, 4)), os.path.realpath(_jobs.path))') ||
        fail "the installed Python package cannot load the jobs library"
    [ "$found" = "12 $(realpath "$jobs")" ] || fail "the Python package's jobs library: $found"

    # make install with the default prefix, into a staging root: the package
    # must land in a folder the interpreter itself searches under /usr/local,
    # so it imports with no PYTHONPATH once the root is the real one. The run
    # maps the interpreter's own /usr/local entries onto the root.
    root=$work/root
    DESTDIR=$root cmake --install "$build" --prefix /usr/local >/dev/null
    mkdir "$work/read-root"
    answer=$(cd "$work" && "$python" -c '
import runpy, sys
root, script, folder = sys.argv[1:4]
searched = [p for p in sys.path if p.startswith("/usr/local/")]
sys.path[:] = [root + p if p.startswith("/usr/local/") else p for p in sys.path]
sys.argv = [script, folder]
print("searched:", " ".join(searched))
runpy.run_path(script, run_name="__main__")' "$root" "$here/read_raster.py" "$work/read-root") ||
        fail "the package installed under /usr/local is not found by $python"
    echo "$answer" | sed -n 2p | grep -q "^$root/usr/local/lib/python3" ||
        fail "the package came from $(echo "$answer" | sed -n 2p), not the root's /usr/local"
    [ "$(echo "$answer" | tail -n 1)" = "$(realpath "$root/usr/local/lib/libtessella.so.$major")" ] ||
        fail "the /usr/local package loaded $(echo "$answer" | tail -n 1)"
fi
echo "install test: $prefix holds a working Tessella ${real#libtessella.so.}"
