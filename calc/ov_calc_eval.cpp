// The evaluator: one pass over a sorted structure, each record's operand combined into
// its target's accumulator at once, then one pass that sets the accumulators back.
#include "calc/ov_calc.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello_function.h"

namespace {

using vello::FnResult;

// Whole powers up to this exponent are multiplied out; larger ones go to pow, so that
// neither the 16-bit counter wraps nor an exponent of a billion stalls the loop.
constexpr double kExpLoopMax = 64.0;

struct cx_Flags {
    int16_t bDomain = 0;
    int16_t bPaint = 0;
};

// The smallest whole number >= v, for v > kExpLoopMax.
double cx_Ceil(double v) {
    double whole;
    return mathlib::modf(v, &whole) > 0.0 ? whole + 1.0 : whole;
}

// t multiplied ceil(v) times for v > 0, else 1.0.
double cx_Exp(double t, double v) {
    if (v > kExpLoopMax) return mathlib::pow(t, cx_Ceil(v));
    double p = 1.0;
    for (int16_t k = 0; k < v; ++k)
        p = t * p;
    return p;
}

// 1 / (t multiplied ceil(-v) times); t is not 0.
double cx_Exn(double t, double v) {
    if (-v > kExpLoopMax) return mathlib::pow(t, -cx_Ceil(-v));
    double p = 1.0;
    for (int16_t k = 0; k > v; --k)
        p = t * p;
    return 1.0 / p;
}

void cx_Pow(double& t, double v, cx_Flags& f) {
    double whole;
    const bool bWhole = mathlib::modf(v, &whole) == 0.0;
    if ((!bWhole && t < 0.0) || (bWhole && t == 0.0 && v == 0.0)) {
        f.bDomain = 1;
        return;
    }
    t = mathlib::pow(t, v);
}

void cx_Combine(int16_t op, double& t, double v, cx_Flags& f) {
    switch (op) {
    case kOpAdd: t = v + t; break;
    case kOpMul: t = v * t; break;
    case kOpDiv:
        if (v == 0.0) {
            f.bDomain = 1;
            if (t != 0.0) f.bPaint = 1;
        } else {
            t = t / v;
        }
        break;
    case kOpPow: cx_Pow(t, v, f); break;
    case kOpExp: t = cx_Exp(t, v); break;
    case kOpExn:
        if (t == 0.0) {
            f.bDomain = 1;
        } else {
            t = cx_Exn(t, v);
        }
        break;
    default: break; // FUNC and codes without a meaning combine nothing
    }
}

void cx_Apply(int16_t of, double a, double halfPi, double& v, cx_Flags& f) {
    switch (vello::ApplyFunction(of, a, halfPi, v)) {
    case FnResult::ok:
    case FnResult::unknown: break;
    case FnResult::domain: f.bDomain = 1; break;
    case FnResult::pole:
        f.bDomain = 1;
        f.bPaint = 1;
        break;
    }
}

} // namespace

double ov_CalcX(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                const double* Konstanten) {
    const double halfPi = Konstanten[kConstPi] * 0.5;
    cx_Flags f;
    double v = 0.0; // an x record whose function fails combines what was left here
    const Vello_data* r = Struktur;
    for (; r->number != -1; ++r) {
        double a = x;
        if (r->xf == 0) a = v = r->value;
        cx_Apply(r->of, a, halfPi, v, f);
        cx_Combine(r->op, Struktur[r->to].value, v, f);
    }
    const double result = r->value; // the end marker, root accumulator
    *y = result;
    if (bExtPaint == 0) f.bPaint = 0;

    Vello_data* k = Struktur;
    for (; k->number != -1; ++k)
        if (k->zf != 0) k->value = 0.0;
    k->value = 0.0;

    if (bDomainGLOBAL != 0) f.bDomain = 1;
    *bFlag.bDomain = f.bDomain;
    *bFlag.bPaint = f.bPaint;
    return result;
}
