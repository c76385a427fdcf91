// The functions of the function codes with their domain tests, shared by the
// optimiser, which folds constants with them, and the evaluator's inner loop.
#pragma once

#include <cstdint>

#include "calc/ov_math.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello.h"

namespace vello {

enum class FnResult : uint8_t {
    ok,      // v holds the result
    domain,  // outside the domain; v unchanged
    pole,    // outside the domain at a pole, which a plotter may draw; v unchanged
    unknown, // no function of this code; v unchanged
};

// v := function of (a); halfPi is the system's pi / 2, for the arc cotangent.
[[gnu::always_inline]] inline FnResult ApplyFunction(int16_t of, double a, double halfPi,
                                                     double& v) {
    switch (of) {
    case kOfStd: v = a; return FnResult::ok;
    case kOfAmount: v = a < 0.0 ? -a : a; return FnResult::ok;
    case kOfSgn: v = a > 0.0 ? 1.0 : (a == 0.0 ? 0.0 : -1.0); return FnResult::ok;
    case kOfSin: v = mathlib::sin(a); return FnResult::ok;
    case kOfCos: v = mathlib::cos(a); return FnResult::ok;
    case kOfTan: v = mathlib::tan(a); return FnResult::ok;
    case kOfCot: {
        const double t = mathlib::tan(a);
        if (t == 0.0) return FnResult::pole;
        v = 1.0 / t;
        return FnResult::ok;
    }
    case kOfArcsin:
        if (a > 1.0 || a < -1.0) return FnResult::domain;
        v = mathlib::asin(a);
        return FnResult::ok;
    case kOfArccos:
        if (a > 1.0 || a < -1.0) return FnResult::domain;
        v = mathlib::acos(a);
        return FnResult::ok;
    case kOfArctan: v = mathlib::atan(a); return FnResult::ok;
    case kOfArccot: v = halfPi - mathlib::atan(a); return FnResult::ok;
    case kOfLn:
        if (a <= 0.0) return FnResult::pole;
        v = mathlib::log(a);
        return FnResult::ok;
    case kOfLog:
        if (a <= 0.0) return FnResult::pole;
        v = mathlib::log10(a);
        return FnResult::ok;
    case kOfSinh: v = mathlib::sinh(a); return FnResult::ok;
    case kOfCosh: v = mathlib::cosh(a); return FnResult::ok;
    case kOfTanh: v = mathlib::tanh(a); return FnResult::ok;
    case kOfCoth: {
        // tanh is 0 exactly at 0, so this also refuses x = 0.
        const double t = mathlib::tanh(a);
        if (t == 0.0) return FnResult::domain;
        v = 1.0 / t;
        return FnResult::ok;
    }
    case kOfArsinh: v = ov_math::asinh(a); return FnResult::ok;
    case kOfArcosh:
        if (a <= 1.0) return FnResult::domain;
        v = ov_math::acosh(a);
        return FnResult::ok;
    case kOfArtanh:
        // Only the upper bound: below -1 the logarithm reports through matherr.
        if (a >= 1.0) return FnResult::domain;
        v = ov_math::atanh(a);
        return FnResult::ok;
    case kOfArcoth:
        if (a <= 1.0) return FnResult::domain;
        v = ov_math::acoth(a);
        return FnResult::ok;
    default: return FnResult::unknown;
    }
}

} // namespace vello
