#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Tessella, and
# does nothing when everything is there.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgdal-dev gdal-bin libgtest-dev
          libbenchmark-dev locales libcli11-dev nlohmann-json3-dev help2man pkg-config
          python3-numpy)
packages+=(python3-gdal)
packages+=(libfreetype-dev)
packages+=(fonts-dejavu-core)
packages+=(libpng-dev)
packages+=(libhwy-dev)
packages+=(python3)
# Python the way its users work: pip installs, rasterio-shaped data, Dask jobs.
packages+=(python3-venv python3-setuptools python3-wheel python3-affine python3-pyproj python3-xarray
           python3-rasterio python3-distributed)
# The binding's types checked (the typing test skips without it).
packages+=(mypy)
# Metadata kept across replaced files, and the tools the tests set it with.
packages+=(acl attr)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
        echo "bootstrap: need root (or sudo) to run: $*" >&2; exit 1
    fi
}

if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

# A decimal-comma locale, so the file tests really run under one.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "bootstrap: generating de_DE.UTF-8"
    if [ -f /etc/locale.gen ] && ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen; then
        echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    fi
    as_root locale-gen >/dev/null 2>&1 || as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
fi
