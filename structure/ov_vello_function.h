// The functions of the function codes, with the domain tests of their rows in
// vello::kFunctions: shared by the optimiser, which folds constants with them, the
// evaluator, the batch and both plotters, so that a point is defined or undefined alike
// wherever it is computed.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/ov_math.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello.h"

namespace vello {

// Written as the test for lying outside, so that a NaN argument passes on to the
// function, which gives NaN (and reports where the math library does).
constexpr bool Outside(Domain d, double a) {
    switch (d) {
    case Domain::all: return false;
    case Domain::closedUnit: return a < -1.0 || a > 1.0;
    case Domain::positive: return a <= 0.0;
    case Domain::fromOne: return a < 1.0;
    case Domain::openUnit: return a <= -1.0 || a >= 1.0;
    case Domain::outsideUnit: return a >= -1.0 && a <= 1.0;
    }
    return false;
}

// The result of a function whose domain test is in the table; the test folds away
// where the code is a constant.
template <int16_t kOf, class F>
[[gnu::always_inline]] inline FnResult ApplyInDomain(double a, double& v, F fn) {
    constexpr FunctionCode f = FunctionOf(kOf);
    if (Outside(f.domain, a)) return f.failure;
    v = fn(a);
    return FnResult::ok;
}

// 1 / f(a) for cot and coth, refused where f(a) is 0 as their rows say. Where f(a) is so
// small that its reciprocal lies beyond the doubles (a subnormal a), the value is the math
// library's overflow, as that of sinh 1000 is, and not a silent infinity.
template <int16_t kOf, class F>
[[gnu::always_inline]] inline FnResult ApplyReciprocal(double a, double& v, F fn) {
    constexpr FunctionCode f = FunctionOf(kOf);
    const double t = fn(a);
    if (t == 0.0) return f.failure;
    v = mathlib::reciprocal(t, f.name, a);
    return FnResult::ok;
}

// The arc cotangent in (0, pi). halfPi - atan a cancels for large |a| (at 1e15 it is off
// by 4e9 ulp); beyond 1 in magnitude atan(1/a) does not, shifted by pi for negative a.
// Within 1.5 ulp everywhere (measured against 50-digit values).
[[gnu::always_inline]] inline double ArcCot(double a, double halfPi) {
    if (a > 1.0) return mathlib::atan(1.0 / a);
    if (a < -1.0) return (halfPi + halfPi) + mathlib::atan(1.0 / a);
    return halfPi - mathlib::atan(a);
}

// The sign of a, and NaN for NaN: an undefined value stays undefined.
constexpr double Sgn(double a) {
    if (a > 0.0) return 1.0;
    if (a < 0.0) return -1.0;
    return a == 0.0 ? 0.0 : a;
}

// Whether v is a whole number. An infinite one is not, though modf finds no fraction in
// it: it is no power that can be multiplied out, and a negative base with it has no sign.
inline bool IsWhole(double v) {
    double whole;
    return mathlib::modf(v, &whole) == 0.0 && std::isfinite(v);
}

// Whether combining v into t by a power op is refused: POW of a negative base by an
// exponent that is not whole, and 0^0; EXN of 0. Zero to a negative power by POW reaches
// pow, which reports it through the math-error hook. EXP by 0 is 1 also for t = 0: a
// constant whole exponent is multiplied out, 0^0 included.
inline bool PowerRefused(int16_t op, double t, double v) {
    if (op == kOpExn) return t == 0.0;
    if (op != kOpPow) return false;
    // A negative base with an infinite exponent is undefined, and 0 to -inf goes to pow
    // as 0 to any negative power does.
    const bool bWhole = IsWhole(v);
    return (!bWhole && t < 0.0) || (bWhole && t == 0.0 && v == 0.0);
}

// v := function of (a); halfPi is the system's pi / 2, for the arc cotangent. C gives the
// quiet calls of sin, cos, tan, ln and log (mathlib::LibmCalls); cot and the others keep
// the C library's in every policy.
template <class C = mathlib::LibmCalls>
[[gnu::always_inline]] inline FnResult ApplyFunction(int16_t of, double a, double halfPi,
                                                     double& v) {
    switch (of) {
    case kOfStd: v = a; return FnResult::ok;
    case kOfAmount: v = a < 0.0 ? -a : a; return FnResult::ok;
    case kOfSgn: v = Sgn(a); return FnResult::ok;
    case kOfSin: v = mathlib::sin<C>(a); return FnResult::ok;
    case kOfCos: v = mathlib::cos<C>(a); return FnResult::ok;
    case kOfTan: v = mathlib::tan<C>(a); return FnResult::ok;
    case kOfCot: return ApplyReciprocal<kOfCot>(a, v, [](double u) { return mathlib::tan(u); });
    case kOfArcsin:
        return ApplyInDomain<kOfArcsin>(a, v, [](double u) { return mathlib::asin(u); });
    case kOfArccos:
        return ApplyInDomain<kOfArccos>(a, v, [](double u) { return mathlib::acos(u); });
    case kOfArctan: v = mathlib::atan(a); return FnResult::ok;
    case kOfArccot: v = ArcCot(a, halfPi); return FnResult::ok;
    case kOfLn: return ApplyInDomain<kOfLn>(a, v, [](double u) { return mathlib::log<C>(u); });
    case kOfLog: return ApplyInDomain<kOfLog>(a, v, [](double u) { return mathlib::log10<C>(u); });
    case kOfSinh: v = mathlib::sinh(a); return FnResult::ok;
    case kOfCosh: v = mathlib::cosh(a); return FnResult::ok;
    case kOfTanh: v = mathlib::tanh(a); return FnResult::ok;
    case kOfCoth:
        // tanh is 0 exactly at 0, so this also refuses x = 0.
        return ApplyReciprocal<kOfCoth>(a, v, [](double u) { return mathlib::tanh(u); });
    case kOfArsinh: v = ov_math::asinh(a); return FnResult::ok;
    case kOfArcosh:
        return ApplyInDomain<kOfArcosh>(a, v, [](double u) { return ov_math::acosh(u); });
    case kOfArtanh:
        return ApplyInDomain<kOfArtanh>(a, v, [](double u) { return ov_math::atanh(u); });
    case kOfArcoth:
        return ApplyInDomain<kOfArcoth>(a, v, [](double u) { return ov_math::acoth(u); });
    default: return FnResult::unknown;
    }
}

} // namespace vello
