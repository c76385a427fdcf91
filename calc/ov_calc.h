// Evaluation library: constant table, the evaluator, the one-call compile and the
// plotters. The functions and flags have C linkage, so that a C host can use them; the
// math-error hook matherr keeps C++ linkage (the C library has one of that name).
#pragma once

#include <stdint.h>

#include "platform/ov_clink.h"
#include "platform/ov_math_error.h"
#include "structure/ov_vello.h"

#ifdef __cplusplus
#include "platform/ov_mathlib.h"

// The math library's error hook (platform/ov_matherr.cpp): the failing function returns
// 0.0, one line describing the error is printed at row 20, and bDomainGLOBAL is raised.
// Always returns 1.
int16_t matherr(matherr_data* e);
#endif

OV_EXTERN_C_BEGIN

// The host's flags. The libraries define each as 0, in an object of its own, so that a
// host needs none of them; a host that defines one (the console) has its own used by the
// libraries instead. bDomainGLOBAL is raised by matherr; bExtPaint and bOptimization are
// set by the host.
extern int16_t bDomainGLOBAL;
extern int16_t bExtPaint;
extern int16_t bOptimization;

// Fills the constant table and sets slot 0 of the number table to -1.
void InitConst(double* ArrayZahl, double* ArrayConst);

// The caller's two result flags of an evaluation; the evaluator writes 0 or 1 into them.
typedef struct ovc_bool {
    int16_t* bDomain; // 1: y is not defined at this x
    int16_t* bPaint;  // 1: a pole (only reported when the host has set bExtPaint)
} ovc_bool;

// y = f(x) from a sorted structure, in one pass; stored through y and returned.
// Undefined points are reported through the flags only: a domain test, a math error, and
// a y that is not a number (no step makes a number of a NaN). The group accumulators are
// used during the call and are 0.0 again afterwards; Konstanten[11] gives pi.
double ov_CalcX(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                const double* Konstanten);

// For hosts that evaluate many x: y[j], bDomain[j] and bPaint[j] for j = 0 to n - 1 are
// what n calls ov_CalcX(Struktur, x[j], &y[j], {&bDomain[j], &bPaint[j]}, Konstanten) in
// this order give, and the structure and bDomainGLOBAL are left as those calls leave them
// (once a math error has been reported, every later bDomain is 1). The math-error lines
// may be printed in another order; which of two NaNs that meet in an addition or a
// multiplication gives its sign to the result is the compiler's choice, in ov_CalcX too.
// y may be x itself; n <= 0 does nothing. A sorted structure at rest of up to 511 records
// is evaluated record by record over blocks of x, with about 60 KiB of stack; any other
// one, and arrays that overlap otherwise, by the n calls.
void ov_CalcXs(Vello_data* Struktur, const double* x, double* y, int16_t* bDomain, int16_t* bPaint,
               int32_t n, const double* Konstanten);

// A prepared handle: the structure decoded once, and compiled to machine code where the
// machine allows (ov_PreparedIsNative says whether; the environment variable ORVIDA_JIT=0
// asks for the interpreter). ov_Prepare takes any structure that ov_CalcX takes and
// copies what it needs, so the records may change or go afterwards; a structure whose
// accumulators are not at rest is evaluated as the first ov_CalcX call on it would. It
// returns 0, or 70 when memory runs out (nothing is then taken and *handle is left
// alone). The handle is not changed by evaluations. ov_CalcXp and ov_CalcXsp give exactly
// what ov_CalcX and ov_CalcXs give on the structure: y, the flags, bDomainGLOBAL and the
// math-error lines. ov_ReleasePrepared gives a handle back; null is ignored.
typedef struct ov_prepared ov_prepared;
int16_t ov_Prepare(const Vello_data* Struktur, const double* Konstanten, ov_prepared** handle);

// ov_Prepare with options, a sum of OV_PREPARE_... bits (0: ov_Prepare itself).
// OV_PREPARE_VECTOR_MATH: sin, cos, tan, ln, log and POW take SLEEF's 1.0-ulp functions
// where the math library's wrappers would call the C library without a test that could
// report, in every path of the handle alike (arrays over vector lanes, one x by the
// scalar forms, which give the same bits); the points that are undefined or reported,
// and every other step, stay as without it. A structure that the handle evaluates as
// records (one that ov_CalcX would change, or beyond 512 records) keeps the C library's.
// Returns 0, 70 (memory), or kErrPrepareOption for a bit the build does not offer (vector
// math without SLEEF, which ov_VectorMathAvailable tells, or an unknown bit); *handle is
// then left alone.
OV_CONSTANT(int32_t, OV_PREPARE_VECTOR_MATH, 1);
OV_CONSTANT(int16_t, kErrPrepareOption, 89);
int16_t ov_PrepareWith(const Vello_data* Struktur, const double* Konstanten, int32_t nOptions,
                       ov_prepared** handle);
// 1 where this build and machine offer OV_PREPARE_VECTOR_MATH, else 0.
int16_t ov_VectorMathAvailable(void);
void ov_CalcXp(const ov_prepared* handle, double x, double* y, ovc_bool bFlag);
void ov_CalcXsp(const ov_prepared* handle, const double* x, double* y, int16_t* bDomain,
                int16_t* bPaint, int32_t n);
int16_t ov_PreparedIsNative(const ov_prepared* handle);

// Quiet, re-entrant evaluation through a handle, for hosts with threads: y and the flags as
// ov_CalcXp and ov_CalcXsp give them, except that a math error is neither printed nor
// raises bDomainGLOBAL (which is not read either): it sets bDomain at its own x only. The
// errors are counted into *errors when it is not null (count added, the first one kept
// where *errors had none; set its count to 0 before the first call). Nothing shared is
// written, so any number of threads may evaluate one handle at once.
void ov_EvalXp(const ov_prepared* handle, double x, double* y, ovc_bool bFlag,
               ov_math_error* errors);
void ov_EvalXsp(const ov_prepared* handle, const double* x, double* y, int16_t* bDomain,
                int16_t* bPaint, int32_t n, ov_math_error* errors);
// y at x alone, for hosts that want no flags: what ov_EvalXp gives, NaN where it would set
// bDomain. Quiet and re-entrant as ov_EvalXp.
double ov_ValueXp(const ov_prepared* handle, double x);
void ov_ReleasePrepared(ov_prepared* handle);

// One-call compile for a host program: clears Struktur (Anzahl records), builds the
// structure of the canonical notation String with the numbers Zahlen, asks on the
// terminal for the value of every parameter that the formula uses ("Parameter #k: ",
// k = 0 for a), sets them, sorts and, when bOptimization is set, optimises until a pass
// changes nothing. 0 on success; 1 after a failure, whose message has been printed.
int16_t StrToFunction(Vello_data* Struktur, int16_t Anzahl, const char* String, double* Zahlen,
                      const double* Konstanten, parameter_data* ArrayParameter);

// Sets every field of records 0 to Anzahl - 1 to zero; the array then has no end marker.
void stf_ClearStruct(Vello_data* Struktur, int16_t Anzahl);

// Puts the accumulators of a built structure (group records and the end marker) back
// to 0.0, as an evaluation leaves them.
void ov_ClearZFStruct(Vello_data* Struktur);

// The plotters draw through plat::_moveto and plat::_lineto (platform/ov_graphics.h), one
// value per column k, which stands for x = k * dXStep and is drawn at view x = k (-k when
// dXStep < 0); a scaled value Y = y * dYScale is drawn at view y = -Y. Columns nXStart up
// to nXEnd - 1 are evaluated, the last one only as look-ahead; nXEnd is also the jump in
// pixels beyond which a sign change counts as a pole. A column where the formula is
// undefined (a domain test, a math error or a value that is not a number) is a gap; so is
// one whose scaled value lies beyond +-32767 or is not a number, and the plot goes on
// after it. The first column, where no line leaves it, is drawn as a point. Pole lines run
// to view y 4096 - nYMax where the curve rises into a pole or falls out of it, and to
// nYMax - 4096 where it falls into one or rises out of it: with nYMax above 4096 plus the
// picture's extent both run off the picture the way the curve goes. With bExtPaint set
// they stand at the formula's own poles and toward values beyond +-32767. The structure is
// left at rest.
void ov_CalcFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                     double dXStep, double dYScale, const double* Konstanten);

// The same for the derivative, as the central difference of two values of f half a
// column to either side; a column beside an undefined value of f is a gap. Draws nothing
// when dXStep is 0.
void ov_DeriveFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                       double dXStep, double dYScale, const double* Konstanten);

// What a plot left out besides the points where the formula is undefined, so that a host
// can tell its user.
typedef struct ov_plot_report {
    int32_t nRange;   // columns whose scaled value lies beyond +-32767
    int32_t nInvalid; // columns whose scaled value is not a number, though f is defined
                      // (the derivative between two infinite values)
    int32_t nJump;    // columns taken for a pole: a sign change wider than nXEnd pixels
    int32_t nMath;    // evaluations of f (columns, or samples for the derivative) in which
                      // the math library reported an error; each is a gap as well
} ov_plot_report;

// What a quiet plot draws: the plotters' arguments, with the paint switch of this plot
// (bExtPaint) and which plotter.
typedef struct ov_plot_view {
    int16_t nYMax;
    int16_t nXStart;
    int16_t nXEnd;
    double dXStep;
    double dYScale;
    int16_t bExtPaint; // pole lines at the formula's own poles and toward values off the plane
    int16_t bDerive;   // the derivative plotter instead of the function plotter
} ov_plot_view;

// The plotters for hosts with threads: what ov_CalcFunctionReport (or, with bDerive,
// ov_DeriveFunctionReport) draws with bExtPaint at view->bExtPaint, on a copy of the
// structure, which stays untouched, and quietly: a math error is neither printed nor
// raises bDomainGLOBAL, and is counted into *errors (when not null; count added, the
// first one kept). The calls go to the calling thread's canvas (plat::set_canvas), so
// plots on several threads at once do not meet. 0, or 70 when there is no memory for
// the copy (nothing drawn).
int16_t ov_PlotQuiet(const Vello_data* Struktur, const ov_plot_view* view, const double* Konstanten,
                     ov_plot_report* report, ov_math_error* errors);

// ov_CalcFunction and ov_DeriveFunction, which also fill *report (when not null).
void ov_CalcFunctionReport(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                           double dXStep, double dYScale, const double* Konstanten,
                           ov_plot_report* report);
void ov_DeriveFunctionReport(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                             double dXStep, double dYScale, const double* Konstanten,
                             ov_plot_report* report);

// The libraries' version, "major.minor.patch", as ov_test --version and ov_plot --version
// print it and the installed packages give it.
const char* ov_Version(void);

OV_EXTERN_C_END
