#!/usr/bin/env bash
# Installs the Debian packages the build uses where they are found but does not need:
# asmjit, which gives prepared handles machine code (without it they interpret), SLEEF
# for their vector math (without it the option is refused),
# cpp-httplib for ov_plot --serve (without it ov_plot has no server), and Chromium with
# its driver, Selenium and pytest for the page's browser tests (without them those are
# skipped), pybind11, NumPy and the rest of the Python package's stack (without them the
# package is left out, its tests and benchmark with it). As root it installs the missing
# ones; otherwise it names them, and the build goes on without.
#
#   tools/deps.sh [package ...]     (default: the optional packages of the build)
set -euo pipefail
packages=("$@")
((${#packages[@]} > 0)) || packages=(libasmjit-dev libsleef-dev libcpp-httplib-dev chromium chromium-driver python3-selenium python3-pytest
    python3-pybind11 python3-dev python3-numpy python3-matplotlib python3-dask python3-distributed python3-numexpr)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
((${#missing[@]} > 0)) || exit 0
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "Not installed (the build goes on without): ${missing[*]}" >&2
    echo "    sudo apt-get install ${missing[*]}" >&2
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -q "${missing[@]}" >/dev/null 2>&1; then
    apt-get update -q >/dev/null && apt-get install -y -q "${missing[@]}" >/dev/null ||
        echo "Could not install ${missing[*]}; the build goes on without." >&2
fi
