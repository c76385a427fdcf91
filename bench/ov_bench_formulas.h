// The benchmark formulas of formulas.tsv, which both benchmark programs read.
#pragma once

#include <string>
#include <vector>

namespace ovb {

// One line of the file: our syntax and the peers'.
struct Formula {
    std::string ours, mu, fp;
};

// Appends the file's formulas to out; false, with a message that names program, when the
// file cannot be read or a line has not three columns.
bool ReadFormulas(const char* program, const std::string& path, std::vector<Formula>& out);

} // namespace ovb
