// Evaluation library: constant table, math-error handler and (later) the evaluator.
#pragma once

#include <cstdint>

#include "platform/ov_mathlib.h"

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
