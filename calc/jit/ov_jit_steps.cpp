// The steps that generated code calls: the evaluator's own function table and combination.
#include <cstdlib>
#include <cstring>

#include "calc/jit/ov_jit.h"
#include "structure/ov_vello_function.h"

bool ovj_Wanted() {
    const char* v = std::getenv("ORVIDA_JIT");
    // Only the exact text "0" turns generation off; unset, empty, "00" and "sse2" leave it on.
    return v == nullptr || std::strcmp(v, "0") != 0;
}

int ovj_LaneWidth() {
    const char* v = std::getenv("ORVIDA_JIT");
    return v != nullptr && std::strcmp(v, "sse2") == 0 ? kLanesSse2 : kLanesAvx2;
}

double ovj_Function(int of, double a, double fallback, double halfPi, ovc::Flags* f) {
    // Preloaded so that a function that fails without writing v yields the fallback.
    double v = fallback;
    ovc::Raise(vello::ApplyFunction(static_cast<int16_t>(of), a, halfPi, v), *f);
    return v;
}

double ovj_Combine(int op, double t, double v, ovc::Flags* f) {
    // Combine works in place on this local t; the generated code writes the returned value back to
    // the row.
    ovc::Combine(static_cast<int16_t>(op), t, v, *f);
    return t;
}
