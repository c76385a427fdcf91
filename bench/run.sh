#!/usr/bin/env bash
# Builds the benchmark in Release (build-bench/) and runs all of it in one process: our
# evaluator against muParser, FParser and hand-written C++. The peers come from Debian's
# packages; as root the script installs the missing ones, otherwise it names them and
# benchmarks what is there.
#
#   bench/run.sh [--write-results[=FILE]] [Google Benchmark flags]
#
# --write-results writes the tables to bench/RESULTS.md, or to FILE.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."

results=""
args=()
for a in "$@"; do
    case "$a" in
    --write-results) results=bench/RESULTS.md ;;
    --write-results=*)
        results=${a#--write-results=}
        case "$results" in /*) ;; *) results="$here/$results" ;; esac
        ;;
    *) args+=("$a") ;;
    esac
done

peers=(libmuparser-dev libfparser-dev)
missing=()
for p in "${peers[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]} > 0)); then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        echo "Installing ${missing[*]} ..."
        export DEBIAN_FRONTEND=noninteractive
        if ! apt-get install -y -q "${missing[@]}" >/dev/null; then
            apt-get update -q >/dev/null &&
                apt-get install -y -q "${missing[@]}" >/dev/null ||
                echo "Could not install ${missing[*]}; benchmarking without them." >&2
        fi
    else
        echo "Not installed: ${missing[*]} (as root: apt-get install ${missing[*]})." >&2
        echo "Benchmarking without them; their columns show n/a." >&2
    fi
fi

JOBS=$(nproc 2>/dev/null || echo 2)
tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOV_BENCH=ON >/dev/null
cmake --build build-bench --target ov_bench -j "$JOBS"

# Repetitions spread over the run, and their medians, keep the figures steady on a
# machine that is doing other work; flags given on the command line come later and win.
run=(build-bench/bench/ov_bench --benchmark_min_time=0.1 --benchmark_repetitions=5
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true)
[ -n "$results" ] && run+=("--results=$results")
exec "${run[@]}" ${args[@]+"${args[@]}"}
