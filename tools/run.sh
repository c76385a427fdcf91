#!/usr/bin/env bash
# Builds everything and starts the test console.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
if [ -x build/console/ov_test ]; then
    exec build/console/ov_test
fi
echo "Built the libraries; the console is not part of this build yet."
