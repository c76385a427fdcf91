/*
 * Reads pages from OV_DOCS_DIR and picks the tables out of their markdown line by line. DocTables
 * starts a table at the first line that begins with a pipe, ends it at the first that does not,
 * and has dt_Cells split each row; CodeSpans then works on a single cell.
 */
#include "doc_tables.h"

#include <fstream>
#include <sstream>

namespace {

std::string dt_Trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The cells of a table row: split at every | that is not escaped.
std::vector<std::string> dt_Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    // Starts at 1 to pass the leading pipe. A cell is stored only when its closing pipe comes, so
    // "| a \| b | c |" gives "a | b" and "c", and text after the last pipe is dropped.
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            cells.push_back(dt_Trim(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

// Also true for a row whose cells are all blank or dashes, which DocTables therefore leaves out.
bool dt_IsRule(const std::string& line) {
    return line.find_first_not_of("|-: ") == std::string::npos;
}

} // namespace

std::string ReadDoc(const std::string& name) {
    std::ifstream in(std::string(OV_DOCS_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<DocTable> DocTables(const std::string& text) {
    std::vector<DocTable> tables;
    std::istringstream in(text);
    std::string line;
    bool bInTable = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '|') {
            bInTable = false;
            continue;
        }
        if (!bInTable) {
            tables.push_back({dt_Cells(line), {}});
            bInTable = true;
        } else if (!dt_IsRule(line)) {
            tables.back().rows.push_back(dt_Cells(line));
        }
    }
    return tables;
}

std::vector<std::string> CodeSpans(const std::string& cell) {
    std::vector<std::string> spans;
    for (std::size_t open = cell.find('`'); open != std::string::npos;) {
        const std::size_t close = cell.find('`', open + 1);
        // A backtick without a partner opens no span.
        if (close == std::string::npos) break;
        spans.push_back(cell.substr(open + 1, close - open - 1));
        open = cell.find('`', close + 1);
    }
    return spans;
}
