// Evaluation library: constant table, math-error handler and the evaluator.
#pragma once

#include <cstdint>

#include "platform/ov_mathlib.h"
#include "structure/ov_vello.h"

// Flags defined by each host program (the console, the test support code), never by
// the libraries. bDomainGLOBAL is raised by matherr; bExtPaint and bOptimization are
// fixed by the host.
extern int16_t bDomainGLOBAL;
extern int16_t bExtPaint;
extern int16_t bOptimization;

inline constexpr int kConstCount = 64; // slots of the constant and the number table
inline constexpr int kConstPi = 11;    // ID of pi in the constant table
inline constexpr int kConstEuler = 10; // ID of Euler's number

// Fills the constant table and sets slot 0 of the number table to -1.
void InitConst(double* ArrayZahl, double* ArrayConst);

// The math library's error hook: the failing function returns 0.0, one line describing
// the error is printed at row 20, and bDomainGLOBAL is raised. Always returns 1.
int16_t matherr(matherr_data* e);

// The caller's two result flags of an evaluation; the evaluator writes 0 or 1 into them.
struct ovc_bool {
    int16_t* bDomain; // 1: y is not defined at this x
    int16_t* bPaint;  // 1: a pole (only reported when the host has set bExtPaint)
};

// y = f(x) from a sorted structure, in one pass; stored through y and returned.
// Undefined points are reported through the flags only. The group accumulators are
// used during the call and are 0.0 again afterwards; Konstanten[11] gives pi.
double ov_CalcX(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                const double* Konstanten);
