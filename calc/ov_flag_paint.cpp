// The library's bExtPaint, off, for a host that defines none; alone in its object, so
// that a host's own definition takes its place (see platform/ov_flag_domain.cpp).
#include "calc/ov_calc.h"

int16_t bExtPaint = 0;
