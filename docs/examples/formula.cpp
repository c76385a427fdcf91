// A C++ host: one object translates, builds, sorts and optimises the formula and keeps
// every table it needs.
#include <iostream>
#include <string>
#include <vector>

#include "calc/ov_formula.h"

int main() {
    orvida::Formula f("a*x^2 - 3x + 2/x", {0.5}); // a = 0.5
    if (!f.ok()) {
        std::cout << f.error().text;
        return 1;
    }
    std::cout << "y(2) = " << f.Eval(2.0).y << "\n";

    // Any number of x, over as many threads as pay for themselves (0); y is NaN where the
    // formula is undefined.
    const std::vector<double> xs = {-1.0, 0.0, 1.0, 4.0};
    for (const orvida::FormulaValue& v : f.Eval(xs, 0)) {
        if (v.bDomain)
            std::cout << "undefined\n";
        else
            std::cout << v.y << "\n";
    }

    f.SetParameter(0, 1.5); // a = 1.5, without translating again
    std::cout << "y(2) = " << f.Eval(2.0).y << "\n";

    // A refusal tells what and where.
    const orvida::Formula bad("2 + -3");
    const orvida::FormulaError e = bad.error();
    std::cout << bad.text() << "\n"
              << std::string(e.position, ' ') << std::string(e.length, '^') << "\n"
              << "code " << e.code << ": " << e.text;
    return bad.ok() ? 1 : 0;
}
