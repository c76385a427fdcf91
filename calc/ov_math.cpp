#include "calc/ov_math.h"

#include "platform/ov_mathlib.h"

// The square root is taken as pow(t, 0.5) and the logarithm with log, in this order,
// so that errors (log of 0 for large negative x in asinh) reach matherr as described.
namespace ov_math {

double asinh(double x) {
    double t = x * x;
    t = t + 1.0;
    double r = mathlib::pow(t, 0.5);
    r = r + x;
    return mathlib::log(r);
}

double acosh(double x) {
    if (x < 1.0) return 0.0;
    double t = x * x;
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
