#!/usr/bin/env bash
# `pip install` of the Python folder into a fresh virtual environment that
# sees Debian's packages, offline (no index, no build isolation: the build
# needs only setuptools and wheel), then a raster read through the installed
# package with no PYTHONPATH. The library is found as the package always
# finds it: here through TESSELLA_LIBRARY.
# Arguments: the Python folder of the source tree, the built library, a Python.
set -euo pipefail
source_dir=$1
library=$2
python=$3
unset PYTHONPATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "pip test: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)

# A copy stands for the checkout: the install leaves nothing in it (bytecode
# aside, which git ignores).
cp -r "$source_dir" "$work/source"
rm -rf "$work/source/build" "$work/source"/*.egg-info
listing() { (cd "$1" && find . -name __pycache__ -prune -o -print | sort); }
before=$(listing "$work/source")
"$python" -m venv --system-site-packages "$work/venv" || fail "cannot make a virtual environment"
"$work/venv/bin/python" -m pip install --no-build-isolation --no-index --no-cache-dir \
    --disable-pip-version-check -q "$work/source" || fail "pip install failed"
left=$(comm -13 <(echo "$before") <(listing "$work/source"))
[ -z "$left" ] || fail "pip install left in the source folder: $(echo "$left" | head -n 3 | tr "\n" " ")"

# The documented recipe as it stands, with another python3 first on PATH (a
# stand-in that fails): the recipe names Debian's interpreter, the one that
# sees python3-numpy, python3-gdal and python3-wheel.
if [ -x /usr/bin/python3 ]; then
    mkdir "$work/recipe" "$work/other"
    printf '#!/bin/sh\necho "not the python3 with Debian'"'"'s packages" >&2\nexit 1\n' \
        >"$work/other/python3"
    chmod +x "$work/other/python3"
    ln -s "$work/source" "$work/recipe/python"
    recipe=$(sed -n '/^# From Python/,/^## /p' "$here/../../doc/python.md" |
             grep -E '(-m venv|env/bin/pip install)' | sed 's/ *#.*//')
    [ "$(echo "$recipe" | wc -l)" = 2 ] || fail "the pip recipe in doc/python.md is not two lines: $recipe"
    (cd "$work/recipe" && PATH="$work/other:$PATH" bash -euo pipefail -c "$recipe" >/dev/null) ||
        fail "the pip recipe in doc/python.md failed: $recipe"
    (cd "$work/recipe" && TESSELLA_LIBRARY=$library env/bin/python -c "import tessella") ||
        fail "the recipe in doc/python.md installed no importable tessella"
fi
# The wheel pip builds carries the marker too (a wheel is what an index
# would serve).
"$work/venv/bin/python" -m pip wheel --no-build-isolation --no-index --no-cache-dir \
    --disable-pip-version-check --no-deps -q -w "$work/wheel" "$work/source" ||
    fail "pip wheel failed"
"$work/venv/bin/python" - "$work"/wheel/tessella-*.whl <<'PYTHON' || fail "the wheel lacks tessella/py.typed"
import sys, zipfile
sys.exit(0 if "tessella/py.typed" in zipfile.ZipFile(sys.argv[1]).namelist() else 1)
PYTHON
rm -rf "$work/source"
files=$("$work/venv/bin/python" -m pip show -f tessella) || fail "pip does not know tessella"
echo "$files" | grep -q "tessella/py.typed" || fail "the installed package lacks its py.typed marker"

mkdir "$work/read"
answer=$(cd "$work" && TESSELLA_LIBRARY=$library "$work/venv/bin/python" "$here/read_raster.py" \
    "$work/read") || fail "the pip-installed package cannot read a raster"
echo "$answer" | head -n 1 | grep -q "^$(realpath "$work/venv")/lib/python3[.0-9]*/site-packages/tessella/" ||
    fail "tessella came from $(echo "$answer" | head -n 1), not the virtual environment"
said=$(cd "$work" && TESSELLA_LIBRARY=$library "$work/venv/bin/python" -m tessella --version) ||
    fail "python -m tessella --version failed"
echo "$said" | grep -q "^tessella [0-9.]* (library " || fail "python -m tessella --version said: $said"
# The package's version is the library's (include/tessella.h).
package=$(echo "$said" | sed -n 's/^tessella \([0-9.]*\) (library \([0-9.]*\),.*/\1/p')
built=$(echo "$said" | sed -n 's/^tessella \([0-9.]*\) (library \([0-9.]*\),.*/\2/p')
[ -n "$package" ] && [ "$package" = "$built" ] || fail "package $package beside library $built"
echo "pip test: tessella installed into a virtual environment and read a raster"
