// What every successful translation promises about its final notation, checked on the
// text alone: for the fuzzers and for tests of the translator.
#pragma once

#include <string>

// "" when notation keeps every promise; else the first broken one and its position.
std::string NotationFault(const char* notation);
