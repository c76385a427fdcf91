// Inverse hyperbolic functions. The names collide with the C library's, so they live
// in a namespace of their own.
#pragma once

namespace ov_math {

double asinh(double x);
double acosh(double x); // 0.0 without any report below 1
double atanh(double x); // callers pass |x| < 1
double acoth(double x); // callers pass |x| > 1

} // namespace ov_math
