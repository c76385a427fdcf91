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

OV_API_END
} // namespace ov_math
