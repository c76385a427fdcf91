// The evaluator as its rules read, record by record: every combination goes straight
// into the target record, and a second pass sets the accumulators back. The yardstick
// for the evaluator's faster loop, which must give the same bits, flags and structure.
#pragma once

#include "calc/ov_calc.h"

double PlainCalcX(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                  const double* Konstanten);

// The same reading with every power by a whole exponent multiplied out, as the optimiser
// writes it (EXP, EXN): 0^0 is then 1.0 without a flag, the one place where the two
// readings differ in more than rounding.
double PlainCalcXWholePowers(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                             const double* Konstanten);
