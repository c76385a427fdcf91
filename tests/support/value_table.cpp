/*
 * Reads tab-separated reference values into rows, failing the running test for a malformed line
 * and skipping it, and measures how far a computed double lies from such a value.
 */
#include "tests/support/value_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ov_test {

std::vector<ValueRow> ReadValueTable(const std::string& name, int nArgs) {
    const std::string path = std::string(OV_TEST_DATA_DIR) + "/" + name;
    std::ifstream in(path);
    EXPECT_TRUE(in.is_open()) << "cannot open " << path;
    std::vector<ValueRow> rows;
    std::string text;
    // The count advances in the loop header, so skipped lines still count and messages name the
    // line in the file.
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        std::vector<std::string> f;
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (static_cast<int>(f.size()) != nArgs + 2) {
            ADD_FAILURE() << path << ":" << line << ": not " << nArgs + 2 << " fields: " << text;
            continue;
        }
        ValueRow row{f[0], {}, 0.0L, line};
        bool bOk = true;
        for (int k = 1; k <= nArgs; ++k) {
            char* end = nullptr;
            row.args.push_back(std::strtod(f[static_cast<std::size_t>(k)].c_str(), &end));
            bOk = bOk && *end == '\0';
        }
        char* end = nullptr;
        row.value = std::strtold(f.back().c_str(), &end);
        if (!bOk || *end != '\0') {
            ADD_FAILURE() << path << ":" << line << ": not a number: " << text;
            continue;
        }
        rows.push_back(row);
    }
    return rows;
}

long double UlpError(double y, long double v) {
    int e = 0;
    std::frexp(v, &e); // v = m * 2^e with 0.5 <= |m| < 1
    // For v = 1, frexp gives e = 1, so the spacing is 2^(0 - 52). The max holds it at 2^-1074 for
    // subnormals; zero needs its own case because frexp gives e = 0 there, which would yield
    // 2^-53.
    const int quantum = v == 0.0L ? -1074 : std::max(e - 1, -1022) - 52;
    return std::fabs(static_cast<long double>(y) - v) / std::ldexp(1.0L, quantum);
}

} // namespace ov_test
