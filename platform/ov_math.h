// Inverse hyperbolic functions. The names collide with the C library's, so they live
// in a namespace of their own.
#pragma once

#include "platform/ov_api.h"

namespace ov_math {
OV_API_BEGIN

double asinh(double x);
double acosh(double x); // 0.0 without any report below 1
double atanh(double x); // callers pass |x| < 1
double acoth(double x); // callers pass |x| > 1

// pow(t, 0.5) to the bit, for t >= 1 (and t = +inf or NaN, which pow takes), mostly by
// sqrt: the plain forms' square root.
double RootAsPow(double t);

OV_API_END
} // namespace ov_math
