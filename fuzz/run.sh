#!/usr/bin/env bash
# Builds the four fuzz targets with clang 14 (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds, one after
# the other, or side by side with --parallel. Exits non-zero on any finding; the inputs
# that found something stay in build-fuzz/findings/<target>/.
#
#   fuzz/run.sh [--parallel] [seconds]     (default 20 seconds each)
set -euo pipefail
cd "$(dirname "$0")/.."

parallel=0
if [ "${1:-}" = "--parallel" ]; then
    parallel=1
    shift
fi
seconds=${1:-20}
dir=build-fuzz
targets=(formula notation console query)

# Input lengths: the typed formula's 255 characters; the capacity byte and a notation
# beyond 255; a console session of some hundred keys and lines, long ones tried from the
# start, since a session needs some dozen bytes to reach the structure test's menu; a
# query with every field and a formula of 255 characters, each percent-encoded.
declare -A max_len=([formula]=255 [notation]=301 [console]=512 [query]=1024)
declare -A len_control=([formula]=100 [notation]=100 [console]=0 [query]=100)

have_runtime() {
    ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1
}
if ! command -v clang++-14 >/dev/null || ! have_runtime; then
    if [ "$(id -u)" = 0 ]; then
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y clang-14 libclang-rt-14-dev
    else
        echo "fuzz/run.sh needs clang 14 and its libFuzzer runtime:" >&2
        echo "    sudo apt-get install clang-14 libclang-rt-14-dev" >&2
        exit 2
    fi
fi

CXX=clang++-14 cmake -S . -B "$dir" -DOV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" \
    --target fuzz_formula fuzz_notation fuzz_console fuzz_query >"$dir/build.log" 2>&1; then
    cat "$dir/build.log"
    exit 1
fi

for t in "${targets[@]}"; do
    [ -d "$dir/corpus/$t" ] || { fuzz/seeds.sh "$dir/corpus" && break; }
done

run_one() {
    local t=$1
    mkdir -p "$dir/findings/$t"
    # Sanitizer reports end the run; libFuzzer keeps the input under findings/.
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
        -len_control="${len_control[$t]}" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" "$dir/corpus/$t" \
        >"$dir/fuzz-$t.log" 2>&1
}

summary() {
    local t=$1 rc=$2
    local done_line runs
    done_line=$(grep -E '^#[0-9]+\s+DONE' "$dir/fuzz-$t.log" | tail -1 || true)
    runs=$(grep -E '^stat::number_of_executed_units' "$dir/fuzz-$t.log" | awk '{print $2}' || true)
    printf '%-9s exit %d, %s executions: %s\n' "$t" "$rc" "${runs:-?}" "${done_line:-no DONE line}"
}

# Only what this run finds counts; earlier findings stay beside it for replaying.
stamp="$dir/run.stamp"
touch "$stamp"

declare -A status
if [ "$parallel" = 1 ]; then
    declare -A pids
    for t in "${targets[@]}"; do
        run_one "$t" &
        pids[$t]=$!
    done
    for t in "${targets[@]}"; do
        rc=0
        wait "${pids[$t]}" || rc=$?
        status[$t]=$rc
    done
else
    for t in "${targets[@]}"; do
        rc=0
        run_one "$t" || rc=$?
        status[$t]=$rc
    done
fi

failed=0
for t in "${targets[@]}"; do
    summary "$t" "${status[$t]}"
    found=$(find "$dir/findings/$t" -maxdepth 1 -type f -newer "$stamp" | wc -l)
    if [ "${status[$t]}" != 0 ] || [ "$found" != 0 ]; then
        failed=1
        echo "  new findings in $dir/findings/$t/ ($found files); log: $dir/fuzz-$t.log"
        grep -E 'FUZZ FINDING|ERROR: |SUMMARY' "$dir/fuzz-$t.log" | head -5 | sed 's/^/  /' || true
    fi
done
exit "$failed"
