/*
 * Evaluates a formula structure at one x by walking its records up to the one numbered -1, whose
 * value is the result. Each record takes x or its stored value, passes it through ApplyFunction,
 * and Combine folds the outcome into the record that its to field names. A record that reads its
 * own value must therefore stand after those that feed it. Faults gather in Flags during the walk
 * and reach the caller's bFlag after it.
 */
#include "plain_eval.h"

#include <cmath>

#include "platform/ov_mathlib.h"
#include "structure/ov_vello_function.h"

namespace {

struct Flags {
    int16_t domain = 0;
    int16_t paint = 0;
};

void Raise(vello::FnResult r, Flags& f) {
    if (r == vello::FnResult::domain || r == vello::FnResult::pole) f.domain = 1;
    if (r == vello::FnResult::pole) f.paint = 1;
}

// Whole powers multiplied out with a 16-bit counter; beyond 64 the evaluator hands them
// to pow (so that the counter never wraps), and so does this reading.
double Ceil(double v) {
    // 2.5 leaves the fraction 0.5 and gives 3, as many as the passes of a loop on k < 2.5.
    double whole;
    return mathlib::modf(v, &whole) > 0.0 ? whole + 1.0 : whole;
}

// A power by a whole exponent, read as the optimiser's EXP or EXN would multiply it out.
int16_t WholePowerOp(int16_t op, double v) {
    double whole;
    if (op != kOpPow || mathlib::modf(v, &whole) != 0.0 || !std::isfinite(v)) return op;
    return v >= 0.0 ? kOpExp : kOpExn;
}

void Combine(int16_t op, double& t, double v, Flags& f) {
    switch (op) {
    case kOpAdd: t = v + t; break;
    case kOpMul: t = v * t; break;
    case kOpDiv:
        // A zero divisor leaves t as it was: 3/0 sets both flags, 0/0 only domain.
        if (v == 0.0) {
            f.domain = 1;
            if (t != 0.0) f.paint = 1;
        } else {
            t = t / v;
        }
        break;
    case kOpPow: {
        double whole;
        // An infinite exponent is no whole number.
        const bool bWhole = mathlib::modf(v, &whole) == 0.0 && std::isfinite(v);
        // (-8)^0.5 and 0^0 raise domain and keep t, while (-8)^3 goes on to pow.
        if ((!bWhole && t < 0.0) || (bWhole && t == 0.0 && v == 0.0)) {
            f.domain = 1;
        } else {
            t = mathlib::pow(t, v);
        }
        break;
    }
    case kOpExp: {
        if (v > 64.0) {
            t = mathlib::pow(t, Ceil(v));
            break;
        }
        double p = std::isnan(t) ? t : 1.0; // the empty product of NaN is no number
        for (int16_t k = 0; k < v; ++k)
            p = t * p;
        t = p;
        break;
    }
    case kOpExn: {
        if (t == 0.0) {
            f.domain = 1;
            break;
        }
        if (-v > 64.0) {
            t = mathlib::pow(t, -Ceil(-v));
            break;
        }
        double p = std::isnan(t) ? t : 1.0;
        // For v = -3, k takes 0, -1 and -2, so p is t cubed before the reciprocal.
        for (int16_t k = 0; k > v; --k)
            p = t * p;
        t = 1.0 / p;
        break;
    }
    default: break;
    }
}

double pe_CalcX(Vello_data* Struktur, double x, double* y, ovc_bool bFlag, const double* Konstanten,
                bool bWholePowers) {
    const double halfPi = Konstanten[11] * 0.5;
    Flags f;
    // Declared outside the loop, so a record that reads x enters ApplyFunction with the v of the
    // record before.
    double v = 0.0;
    int e = 0;
    for (; Struktur[e].number != -1; ++e) {
        Vello_data& r = Struktur[e];
        double a = x;
        if (r.xf == 0) a = v = r.value;
        Raise(vello::ApplyFunction(r.of, a, halfPi, v), f);
        Combine(bWholePowers ? WholePowerOp(r.op, v) : r.op, Struktur[r.to].value, v, f);
    }
    const double result = Struktur[e].value;
    *y = result;
    if (bExtPaint == 0) f.paint = 0;
    for (int k = 0; k < e; ++k)
        if (Struktur[k].zf != 0) Struktur[k].value = 0.0;
    // The loop stops short of the end record, whose old result would otherwise enter the next
    // call.
    Struktur[e].value = 0.0;
    if (bDomainGLOBAL != 0 || std::isnan(result)) f.domain = 1;
    *bFlag.bDomain = f.domain;
    *bFlag.bPaint = f.paint;
    return result;
}

} // namespace

double PlainCalcX(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                  const double* Konstanten) {
    return pe_CalcX(Struktur, x, y, bFlag, Konstanten, false);
}

double PlainCalcXWholePowers(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                             const double* Konstanten) {
    return pe_CalcX(Struktur, x, y, bFlag, Konstanten, true);
}
