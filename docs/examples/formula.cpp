// A C++ host: one object translates, builds, sorts and optimises the formula and keeps
// every table it needs.
#include <cstdint>
#include <iostream>
#include <vector>

#include "calc/ov_formula.h"

// The flags every host program defines for the libraries.
int16_t bDomainGLOBAL = 0;
int16_t bExtPaint = 0;
int16_t bOptimization = 0;

int main() {
    orvida::Formula f("a*x^2 - 3x + 2/x", {0.5}); // a = 0.5
    if (!f.ok()) {
        std::cout << f.error().text;
        return 1;
    }
    std::cout << "y(2) = " << f.Eval(2.0).y << "\n";

    const std::vector<double> xs = {-1.0, 0.0, 1.0, 4.0};
    for (const orvida::FormulaValue& v : f.Eval(xs)) {
        if (v.bDomain)
            std::cout << "undefined\n";
        else
            std::cout << v.y << "\n";
    }

    orvida::Formula bad("2+-3");
    std::cout << "code " << bad.error().code << ": " << bad.error().text;
    return bad.ok() ? 1 : 0;
}
