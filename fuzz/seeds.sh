#!/usr/bin/env bash
# Writes the fuzzers' seed inputs into DIR/formula, DIR/notation and DIR/console: the
# typed formulas and the notations of the test tables, and a few console sessions.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: fuzz/seeds.sh DIR}
mkdir -p "$dir/formula" "$dir/notation" "$dir/console"

# The first string of each table row: a typed formula in these tables.
typed() {
    grep -ohE '^\s*\{"[^"\\]*",' tests/unit/kora_pipeline_test.cpp tests/unit/vello_pipeline_test.cpp \
        tests/unit/formula_reference_test.cpp tests/unit/kora_error_test.cpp \
        tests/unit/plot_*_test.cpp tests/unit/vello_batch_test.cpp tests/console/vello_pipe_test.cpp |
        sed -E 's/^\s*\{"//; s/",$//' | sort -u
}
# Every notation string of the structure tests.
notations() {
    grep -ohE '"\+[^"\\]*"' tests/unit/vello_*_test.cpp tests/unit/kora_pipeline_test.cpp |
        tr -d '"' | sort -u
}

n=0
while IFS= read -r f; do
    printf '%s' "$f" >"$dir/formula/seed-$((n += 1))"
done < <(typed)
n=0
while IFS= read -r s; do
    # The first byte chooses the capacity: '?' (63) gives 64 records, '\t' (9) gives 10.
    printf '?%s' "$s" >"$dir/notation/seed-$((n += 1))"
    printf '\t%s' "$s" >"$dir/notation/seed-$((n += 1))"
done < <(notations)

# Sessions: the intro's Return, a test, its keys, and the way out (or just the end).
sessions=(
    '\nP2x+sin(x)\n\nL\nD\nS\nO\nR1\n\nV\n\x1b\x1bJ'
    '\nPa*x^2+b*x+c\n\nP1\n2\n3\n\nR2\n\n\x1b\x1bJ'
    '\nL2sin(x)^2 - |x| + 3,5E-2x\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\x1b\x1bJ'
    '\nPx++2\n\n\n\x1b\x1bJ'
    '\nP1/x\n\n1\n2\n3\nT\n\x1b\x1bJ'
    '\nPln(x)\n\nR0\n\n\x1b'
    '\nPsin(x)*c11\n\nD\nD\n'
    '\nP(((x)))*ln(3)-5\n\nSO\nL\n\n\x1bN\x1bJ'
)
n=0
for s in "${sessions[@]}"; do
    printf '%b' "$s" >"$dir/console/seed-$((n += 1))"
done
echo "seeds: $(ls "$dir/formula" | wc -l) formulas, $(ls "$dir/notation" | wc -l) notations," \
    "$(ls "$dir/console" | wc -l) console sessions"
