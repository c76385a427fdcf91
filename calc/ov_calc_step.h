// The per-record steps that the evaluator and the plotters share: the result flags of
// one evaluation, what a failed function step raises, and the combination of an operand
// into its target. Internal to the evaluation library.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "calc/ov_calc.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello.h"
#include "structure/ov_vello_function.h"

namespace ovc {

struct Flags {
    int16_t bDomain = 0;
    int16_t bPaint = 0;
};

// What the host tells an evaluation: where it learns that the math library met an error,
// and whether poles are reported. The C interface reads bDomainGLOBAL, which stays
// raised, so that every later x is undefined too, and bExtPaint; a quiet evaluation reads
// its capture's own flag and takes each x on its own. Generated code reads the first two
// fields: they stay first.
struct Host {
    int16_t* reported;
    const int16_t* ext;
    bool bSticky;
    mathlib::ErrorCapture* capture; // the quiet evaluation's, told each x's index
};

// The flags as an evaluation settles them at its end: bDomain also where the math library
// reported or y is not a number (an operand that was none, inf - inf, 0 * inf), bPaint
// only while poles are reported.
inline void Settle(Flags f, double y, int16_t reported, int16_t ext, int16_t* bDomain,
                   int16_t* bPaint) {
    if (ext == 0) f.bPaint = 0;
    if (reported != 0 || std::isnan(y)) f.bDomain = 1;
    *bDomain = f.bDomain;
    *bPaint = f.bPaint;
}

// Whether some y is not a number. One unordered comparison takes four values (it is true
// where either operand is NaN), so that the pass costs a fraction of the lanes it checks;
// the compiler does not vectorise comparisons of doubles by itself.
inline bool AnyNaN(const double* y, std::size_t m) {
    std::size_t j = 0;
    bool bAny = false;
#if defined(__SSE2__)
    __m128d any = _mm_setzero_pd();
    for (; j + 4 <= m; j += 4)
        any = _mm_or_pd(any, _mm_cmpunord_pd(_mm_loadu_pd(y + j), _mm_loadu_pd(y + j + 2)));
    bAny = _mm_movemask_pd(any) != 0;
#endif
    for (; j < m; ++j)
        bAny |= y[j] != y[j];
    return bAny;
}

// The C interface's host: the host program's flags. One record for every call, so that
// no call builds one.
inline constexpr Host kGlobalHost = {&bDomainGLOBAL, &bExtPaint, true, nullptr};

// ov_CalcX with the host's flags read through host rather than from the globals.
OV_API double CalcX(Vello_data* Struktur, double x, double* y, int16_t* bDomain, int16_t* bPaint,
                    const double* Konstanten, const Host& host);

// What a function step's result raises: a domain failure the gap, a pole also the paint.
inline void Raise(vello::FnResult r, Flags& f) {
    switch (r) {
    case vello::FnResult::ok:
    case vello::FnResult::unknown: break;
    case vello::FnResult::domain: f.bDomain = 1; break;
    case vello::FnResult::pole:
        f.bDomain = 1;
        f.bPaint = 1;
        break;
    }
}

// Whole powers up to this exponent are multiplied out; larger ones go to pow, so that
// neither the 16-bit counter wraps nor an exponent of a billion stalls the loop.
inline constexpr double kExpLoopMax = 64.0;

// The smallest whole number >= v, for v > kExpLoopMax.
inline double Ceil(double v) {
    double whole;
    return mathlib::modf(v, &whole) > 0.0 ? whole + 1.0 : whole;
}

// The empty product of t: 1.0, but NaN for a t that is not a number, so that x^0 at an
// undefined x is undefined too.
inline double NoFactor(double t) {
    return std::isnan(t) ? t : 1.0;
}

// t multiplied ceil(v) times for v > 0, else 1.0.
inline double Exp(double t, double v) {
    if (v > kExpLoopMax) return mathlib::pow(t, Ceil(v));
    // The counter counts in doubles, so that no conversion stands in the loop; it takes
    // the same whole values as a 16-bit counter would.
    double p = NoFactor(t);
    for (double k = 0.0; k < v; k += 1.0)
        p = t * p;
    return p;
}

// 1 / (t multiplied ceil(-v) times); t is not 0.
inline double Exn(double t, double v) {
    if (-v > kExpLoopMax) return mathlib::pow(t, -Ceil(-v));
    double p = NoFactor(t);
    for (double k = 0.0; k > v; k -= 1.0)
        p = t * p;
    return 1.0 / p;
}

// Combines the operand v into the target's value t by op; a failure leaves t unchanged.
// C gives POW's quiet call (mathlib::LibmCalls); EXP and EXN keep the C library's pow.
template <class C = mathlib::LibmCalls>
[[gnu::always_inline]] inline void Combine(int16_t op, double& t, double v, Flags& f) {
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
    case kOpPow:
        if (vello::PowerRefused(kOpPow, t, v)) {
            f.bDomain = 1;
        } else {
            t = mathlib::pow<C>(t, v);
        }
        break;
    case kOpExp: t = Exp(t, v); break;
    case kOpExn:
        if (vello::PowerRefused(kOpExn, t, v)) {
            f.bDomain = 1;
        } else {
            t = Exn(t, v);
        }
        break;
    default: break; // FUNC and codes without a meaning combine nothing
    }
}

} // namespace ovc
