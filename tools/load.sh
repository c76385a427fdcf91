#!/usr/bin/env bash
# The long run of the console in a pseudo-terminal: builds everything (as run.sh does)
# and answers the console's prompts with random formulas and options for a given time,
# sampling its memory and open files. Usage: ./tools/load.sh [MINUTES [SEED]]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
seed=${2:-1}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target ov_test ov_load
exec build/tools/load/ov_load --binary build/console/ov_test --formulas 100000000 \
    --minutes "$minutes" --seed "$seed" --warmup 200 --sample-every 20
