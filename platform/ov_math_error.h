// A math error as the library reports it to a host that evaluates quietly, readable
// from C as well.
#pragma once

#include <stdint.h>

#include "platform/ov_clink.h"

OV_EXTERN_C_BEGIN

// The math errors of one evaluation (or, for a sink, the one error just met): how many,
// and the first one as the math-error hook would have printed it.
typedef struct ov_math_error {
    int32_t count;    // math errors met; 0: none, and the fields below are empty
    int16_t type;     // 1 DOMAIN, 2 SING, 3 OVERFLOW, 4 UNDERFLOW, 5 TLOSS, 6 PLOSS
    const char* name; // the failing function as the math library spells it ("log")
    double arg1;
    double arg2;
} ov_math_error;

// Receives each math error met on the thread that installed it.
typedef void (*ov_math_sink)(const ov_math_error* error, void* context);

// Quiet math errors for the calling thread: while a sink is set, each math error is
// handed to it instead of the hook, so nothing is printed; bDomainGLOBAL is raised and
// the failing function returns 0.0 exactly as the hook makes it, so every flag of the
// evaluator and the plotters stays as it is. Null sets the hook back. Other threads are
// not affected.
void ov_SetMathSink(ov_math_sink sink, void* context);

// The line the hook prints for the first error of *error ("DOMAIN:log  arg1:...  arg2:...",
// without the line end), into StrZiel of nSize bytes (cut short, always terminated);
// empty when there was none. Returns the length of the whole line.
int16_t ov_MathErrorText(char* StrZiel, int16_t nSize, const ov_math_error* error);

OV_EXTERN_C_END
