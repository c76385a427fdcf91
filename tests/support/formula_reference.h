// What a typed formula means to its user, read straight from the text by a small
// recursive-descent evaluator of its own: the yardstick for what the translator and the
// structure make of the same text.
#pragma once

#include <string>

enum class ReferenceStatus {
    value,         // value holds f(x)
    undefined,     // a domain fault at this x: the system must report it
    overflow,      // an intermediate left the range of doubles: nothing to compare
    boundary,      // an operand lies within rounding of a domain edge or a jump of sgn,
                   // so that another order of the same operations may fall either way
    not_a_formula, // the text does not parse; message says where
};

struct ReferenceResult {
    ReferenceStatus status = ReferenceStatus::not_a_formula;
    double value = 0.0;
    // The size of the rounding the value carries: 0 for a value taken exactly from the
    // text, else the magnitudes rounded on its way, each weighted by how strongly it
    // moves the result. A sum that cancelled to near 0 keeps the scale of its terms.
    double scale = 0.0;
    std::string message; // for not_a_formula: what was expected at which position
};

// f(x) of the typed formula; params holds a to f, konst the 64 slots of the constant
// table (as InitConst fills it).
ReferenceResult FormulaReference(const std::string& typed, double x, const double* params,
                                 const double* konst);

// The same reading with the scale that any order of the same operations may round to, as
// an optimiser that merges constants evaluates it (4-x-0.7 is 0 as 4-0.7-x at x = 3.3):
// every operation counts as rounded, a sum at the size of its terms.
ReferenceResult FormulaReferenceAnyOrder(const std::string& typed, double x, const double* params,
                                         const double* konst);

// Whether y is the reference's value within rel of its scale (or of the value itself).
bool ReferenceAgrees(const ReferenceResult& r, double y, double rel = 1e-9);

const char* StatusName(ReferenceStatus s);
