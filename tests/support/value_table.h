// Tables of exact values that the accuracy tests read (tests/data/*.tsv, written by the
// scripts beside them): rows of tab-separated fields, the last one a value to 25 digits,
// which strtold reads to 64 bits.
#pragma once

#include <string>
#include <vector>

namespace ov_test {

struct ValueRow {
    std::string fn;
    std::vector<double> args; // the fields between the name and the value
    long double value;
    int line;
};

// The rows of tests/data/name with nArgs arguments each; '#' lines are comments. A line
// that does not parse fails the test that reads it.
std::vector<ValueRow> ReadValueTable(const std::string& name, int nArgs);

// |y - v| in units of the spacing of doubles at the true value v (2^-1074 below DBL_MIN).
long double UlpError(double y, long double v);

} // namespace ov_test
