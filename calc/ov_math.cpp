#include "calc/ov_math.h"

#include <cmath>

#include "platform/ov_mathlib.h"

// The square root is taken as pow(t, 0.5) and the logarithm with log, in this order,
// so that errors (log of 0 for large negative x in asinh) reach matherr as described.
namespace ov_math {

namespace {

// log(pow(x*x + 1, 0.5) + x) where x*x is beyond the double range: the root is then
// |x| itself, so the sum is 2x for x > 0 (taken as log x + log 2, which does not overflow)
// and exactly 0 for x < 0, which log reports as for every large negative x.
double HugeRootSumLog(double x) {
    if (x > 0.0) return mathlib::log(x) + mathlib::log(2.0);
    return mathlib::log(0.0);
}

} // namespace

double asinh(double x) {
    double t = x * x;
    if (std::isinf(t) && std::isfinite(x)) return HugeRootSumLog(x);
    t = t + 1.0;
    double r = mathlib::pow(t, 0.5);
    r = r + x;
    return mathlib::log(r);
}

double acosh(double x) {
    if (x < 1.0) return 0.0;
    double t = x * x;
    if (std::isinf(t) && std::isfinite(x)) return HugeRootSumLog(x);
    t = t - 1.0;
    double r = mathlib::pow(t, 0.5);
    r = r + x;
    return mathlib::log(r);
}

double atanh(double x) {
    const double n = 1.0 + x;
    const double d = 1.0 - x;
    return mathlib::log(n / d) * 0.5;
}

double acoth(double x) {
    const double n = 1.0 + x;
    const double d = x - 1.0;
    return mathlib::log(n / d) * 0.5;
}

} // namespace ov_math
