// The tables of a page in docs/, read as a reader sees them, so that tests can hold
// the pages to what the code does.
#pragma once

#include <string>
#include <vector>

struct DocTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows; // cells with \| turned back into |
};

// The text of docs/<name>; empty when the file cannot be read.
std::string ReadDoc(const std::string& name);

// Every table of a markdown text, in order.
std::vector<DocTable> DocTables(const std::string& text);

// The code spans of a cell, without their backticks, in order.
std::vector<std::string> CodeSpans(const std::string& cell);
