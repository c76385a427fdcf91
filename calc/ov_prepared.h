// What the C++ front takes from a prepared handle beside the C interface. Internal to the
// evaluation library.
#pragma once

#include <cstdint>

#include "calc/ov_calc.h"

// y of the first x by the handle's lanes, where no step of its program can raise a flag or
// reach the math library's reports but a division by a value that is 0, so that every x
// done is defined unless y is NaN: the count done, a multiple of the lanes' width, which
// ends before the first block with a divisor 0; 0 without lanes, or where the arrays
// overlap otherwise than y being x.
// *bNaN tells whether some y of those is not a number. bStream stores y past the caches,
// for arrays that do not fit into them; the values are the same, and plat::ov_PastDone
// orders them with later stores.
OV_API int32_t op_Lanes(const ov_prepared* handle, const double* x, double* y, int32_t n,
                        bool* bNaN, bool bStream = false);
