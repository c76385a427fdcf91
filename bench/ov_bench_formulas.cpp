/*
 * Reads a tab-separated list line by line and appends one record per data line; the first
 * malformed line ends the read and leaves the records before it in out.
 */
#include "bench/ov_bench_formulas.h"

#include <cstdio>
#include <fstream>

namespace ovb {

bool ReadFormulas(const char* program, const std::string& path, std::vector<Formula>& out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
        return false;
    }
    std::string line;
    // The count includes skipped lines, so the message names the line's real position.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::size_t start = 0;
        // Two tabs give three cells; a trailing tab gives an empty last one.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cells.push_back(line.substr(start, tab - start));
        cells.push_back(line.substr(start));
        if (cells.size() != 3) {
            std::fprintf(stderr, "%s: %s:%d: three columns separated by tabs expected\n", program,
                         path.c_str(), number);
            return false;
        }
        out.push_back({cells[0], cells[1], cells[2]});
    }
    return true;
}

} // namespace ovb
