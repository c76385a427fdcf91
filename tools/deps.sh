#!/usr/bin/env bash
# Installs the Debian packages the build uses where they are found but does not need; without
# one, the build goes on without what it gives. As root it installs the missing ones,
# saying which and why before it does; otherwise it names them.
#
#   tools/deps.sh [package ...]     (default: the optional packages of the build)
set -euo pipefail

# Each package with what it gives.
declare -A why=(
    [libasmjit-dev]="machine code for prepared handles (without it they interpret)"
    [libsleef-dev]="vector math for prepared handles (without it the option is refused)"
    [libcpp-httplib-dev]="the server of ov_plot --serve"
    [chromium]="the browser tests of the plotting page"
    [chromium-driver]="the browser tests of the plotting page"
    [python3-selenium]="the browser tests of the plotting page"
    [python3-pytest]="the Python package's tests and the page's tests"
    [nodejs]="the tests of the page's view module (without it they are skipped)"
    [python3-pybind11]="the Python package orvida"
    [python3-dev]="the Python package orvida"
    [python3-numpy]="the Python package orvida"
    [python3-matplotlib]="orvida.matplotlib and its tests"
    [python3-dask]="orvida.dask and its tests"
    [python3-distributed]="orvida.dask on a cluster, in its tests"
    [python3-numexpr]="the Python benchmark's peer"
    [clang]="the ThreadSanitizer run of tools/test.sh"
)
packages=("$@")
((${#packages[@]} > 0)) || packages=(libasmjit-dev libsleef-dev libcpp-httplib-dev chromium chromium-driver python3-selenium python3-pytest nodejs
    python3-pybind11 python3-dev python3-numpy python3-matplotlib python3-dask python3-distributed python3-numexpr)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
((${#missing[@]} > 0)) || exit 0

list_missing() {
    for p in "${missing[@]}"; do
        printf '    %-22s %s\n' "$p" "${why[$p]:-asked for}" >&2
    done
}
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "deps.sh: not installed (the build goes on without):" >&2
    list_missing
    echo "    sudo apt-get install ${missing[*]}" >&2
    exit 0
fi
echo "deps.sh: installing ${#missing[@]} Debian package(s):" >&2
list_missing
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# apt's own lines go to the log, shown only when it fails.
if ! apt-get install -y -q "${missing[@]}" >"$log" 2>&1; then
    echo "deps.sh: apt-get install failed; updating the package lists and trying again" >&2
    if ! { apt-get update -q && apt-get install -y -q "${missing[@]}"; } >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "deps.sh: could not install ${missing[*]}; the build goes on without." >&2
    fi
fi
