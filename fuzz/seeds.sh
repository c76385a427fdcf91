#!/usr/bin/env bash
# Writes the fuzzers' seed inputs into DIR/formula, DIR/notation, DIR/console and DIR/query:
# the typed formulas and the notations of the test tables, a few console sessions, and
# queries of the plotting server as its page sends them.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: fuzz/seeds.sh DIR}
mkdir -p "$dir/formula" "$dir/notation" "$dir/console" "$dir/query"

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
# Queries: a plot with every field, an evaluation, and some with encodings and faults.
queries=(
    'f=sin%28x%29&x0=-6.3&x1=6.3&y0=-1.5&y1=1.5&w=630&h=300&derive=1&ext=0&pa=1&pb=0&pc=0&pd=0&pe=0&pf=0'
    'f=a*x%5E2+-+3x+%2B+2%2Fx&x0=-5&x1=5&y0=-20&y1=20&w=800&h=500&derive=0&ext=1&pa=0.5'
    'f=tan%28x%29&x0=-6.2832&x1=6.2832&y0=-4&y1=4&w=640&h=400&derive=1&ext=1'
    'f=1%2Fx&x=0&pa=2'
    'f=2sin%28x%29%5E2+-+%7Cx%7C+%2B+3%2C5E-2x&x=1e-3'
    'f=%C3%A4x&x0=1000&x1=1001&y0=-1&y1=1&w=800&h=16'
    'f=x&f=x&x=%ZZ&w=1.5'
)
n=0
for q in "${queries[@]}"; do
    printf '%s' "$q" >"$dir/query/seed-$((n += 1))"
done
echo "seeds: $(ls "$dir/formula" | wc -l) formulas, $(ls "$dir/notation" | wc -l) notations," \
    "$(ls "$dir/console" | wc -l) console sessions, $(ls "$dir/query" | wc -l) queries"
