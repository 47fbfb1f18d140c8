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
for file in include/tessella.h include/tessella_maps.h lib/libtessella_maps.so bin/tessella share/man/man1/tessella.1 lib/pkgconfig/tessella.pc \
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

# The Python package finds the library of its prefix.
if [ -n "$python" ]; then
    site=$prefix/lib/python3/dist-packages
    [ -f "$site/tessella/__init__.py" ] || fail "the Python package is not installed"
    found=$(cd "$work" && PYTHONPATH=$site "$python" -c \
        'import os, tessella; print(os.path.realpath(tessella.library_path))')
    [ "$found" = "$(realpath "$lib")" ] || fail "the Python package loaded $found"
fi
echo "install test: $prefix holds a working Tessella ${real#libtessella.so.}"
