#!/usr/bin/env bash
# Builds the Python package in Release (build-bench-py/, a tree of its own: the C++
# benchmark's tree keeps its libraries position-dependent) and runs bench/python/bench.py,
# orvida against numexpr and NumPy. As root, tools/deps.sh installs the Debian packages
# it needs (python3-numexpr among them).
#
#   bench/python/run.sh [--write-results[=FILE]] [--quick]
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/../.."

args=()
for a in "$@"; do
    case "$a" in
    --write-results=*)
        file=${a#--write-results=}
        case "$file" in /*) ;; *) file="$here/$file" ;; esac
        args+=("--write-results=$file")
        ;;
    *) args+=("$a") ;;
    esac
done

tools/deps.sh
cmake -S . -B build-bench-py -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench-py --target _orvida orvida_python_files -j "$(nproc 2>/dev/null || echo 2)"
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build-bench-py/CMakeCache.txt)
if [ -z "$python" ]; then
    echo "run.sh: the build found no interpreter for the Python package (see its configure output)" >&2
    exit 1
fi
PYTHONPATH=build-bench-py/python exec "$python" bench/python/bench.py ${args[@]+"${args[@]}"}
