#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/) and runs them: ov_bench, our evaluator
# against muParser, FParser and hand-written C++ in one process, then ov_bench_front, the
# C++ front's parameter change and its threads. The peers come from Debian's packages; as
# root the script installs the missing ones, otherwise it names them and benchmarks what
# is there.
#
#   bench/run.sh [--write-results[=FILE]] [--only=ov_bench|ov_bench_front]
#                [Google Benchmark flags]
#
# --write-results writes the tables to bench/RESULTS.md, or to FILE: ov_bench writes the
# file, ov_bench_front appends its section (replacing an earlier one of its own). --only
# runs one of the two; the flags go to each program that runs.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."

results=""
only=""
args=()
for a in "$@"; do
    case "$a" in
    --only=ov_bench | --only=ov_bench_front) only=${a#--only=} ;;
    --only=*)
        echo "run.sh: --only takes ov_bench or ov_bench_front" >&2
        exit 2
        ;;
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
programs=(ov_bench ov_bench_front)
[ -n "$only" ] && programs=("$only")
cmake --build build-bench --target "${programs[@]}" -j "$JOBS"

# Repetitions spread over the run, and their medians, keep the figures steady on a
# machine that is doing other work; flags given on the command line come later and win.
# ov_bench writes the results file anew: the Python benchmark's section
# (bench/python/run.sh) is kept and put back after it.
python_section=""
if [ -n "$results" ] && [ -f "$results" ]; then
    python_section=$(sed -n '/^<!-- python -->$/,/^<!-- \/python -->$/p' "$results")
fi
for program in "${programs[@]}"; do
    run=("build-bench/bench/$program" --benchmark_min_time=0.1 --benchmark_repetitions=5
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true)
    [ -n "$results" ] && run+=("--results=$results")
    "${run[@]}" ${args[@]+"${args[@]}"}
done
if [ -n "$python_section" ] && ! grep -q '^<!-- python -->$' "$results"; then
    printf '\n%s\n' "$python_section" >>"$results"
fi
