#!/usr/bin/env bash
# Builds everything and runs every test: once as a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the run), and the
# threaded tests once more under ThreadSanitizer (clang), with machine code and without.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)
tools/deps.sh

# Readable output: the build's warnings and errors without its progress lines, and CTest's
# failures in full without a line for each test that passes (the summary counts those).
# Either command's own status is the pipeline's (pipefail); grep's 1 only says that every
# line was left out.
quiet_build() {
    grep -vE '^\[ *[0-9]+%\] (Building|Linking|Built target|Generating)' || [ $? -eq 1 ]
}
brief() {
    grep -vE '^ +Start +[0-9]+: |Passed +[0-9.]+ sec$' || [ $? -eq 1 ]
}

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS" | quiet_build
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" | brief
}

run_suite build
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_suite build-sanitize -DOV_SANITIZE=ON

# ThreadSanitizer needs clang; the unit tests alone, of which the threaded ones run.
tools/deps.sh clang
if ! command -v clang++ >/dev/null; then
    echo "test.sh: the ThreadSanitizer run needs clang++ (sudo apt-get install clang)" >&2
    exit 1
fi
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_TSAN=ON >/dev/null
cmake --build build-tsan -j "$JOBS" --target ov_unit_tests
for jit in 1 0; do
    ORVIDA_JIT=$jit TSAN_OPTIONS=halt_on_error=1:die_after_fork=0 \
        build-tsan/tests/ov_unit_tests --gtest_filter='Threads.*:Workers.*:QuietPlot.*' --gtest_brief=1
done
