// What the function and the derivative plotter share: the three-column window, their
// own evaluation loop, column by column or over blocks of columns, the range rule and the
// drawing rule. Internal to the evaluation library.
#pragma once

#include <cstdint>

#include "calc/ov_calc.h"
#include "calc/ov_calc_step.h"
#include "structure/ov_vello.h"

// One column of the window: its scaled value and whether it is a gap or a pole.
struct cf_Column {
    int16_t Y = 0;
    int16_t bDomain = 0;
    int16_t bPaint = 0;
    int16_t bLone = 0; // a gap between two valid columns, with the right one's Y
};

// The state of one plotter call.
struct cf_Plot {
    Vello_data* Struktur;
    double halfPi;
    double holder; // the operand holder, kept from column to column
    double dXStep;
    double dYScale;
    double previous;         // the derivative plotter's previous sample
    cf_Column previousFlags; // and whether it failed
    int dir;                 // view x of column k is dir * k
    ov_plot_report report;   // what was left out besides undefined points
    int16_t nXEnd;           // also the jump threshold in pixels
    bool bFirst;             // col[0] is the first column, with no column before it
    int16_t bottom;
    int16_t top;
    cf_Column col[3]; // columns i-2, i-1 and the current column i
    ovc::Host host;   // the host's flags: bDomainGLOBAL and bExtPaint, or a quiet plot's
};

// Set-up: window flags clear, holder and previous sample 0.0, the reported flag 0.
cf_Plot cf_SetUp(Vello_data* Struktur, int16_t nYMax, int16_t nXEnd, double dXStep, double dYScale,
                 const double* Konstanten, const ovc::Host& host);

// f at x by the evaluator, with its flags in flags and its own math errors only (counted
// in the report): the priming columns and samples.
double cf_Sample(cf_Plot& p, cf_Column& flags, double x, const double* Konstanten);

// The plotters' own evaluation loop at x; raises the current column's flags, returns
// the end marker's value and leaves the structure at rest.
double cf_Evaluate(cf_Plot& p, double x);

// Y of column c from its scaled value s, s truncated. A value that is not a number makes
// a gap; so does one beyond +-32767, which leaves the plane of 16-bit view coordinates,
// and it is a pole, toward which the curve runs off the picture. A gap's Y is 0.
void cf_Scale(cf_Plot& p, double s, cf_Column& c);

// The rest of column i: the paint switch, the drawing rule and the advance of the window,
// which clears the reported flag.
void cf_Step(cf_Plot& p, int i);

// How the plotters evaluate their columns.
enum class cf_Mode : uint8_t {
    blocks,  // record by record over blocks of columns, where the structure allows it
    columns, // the evaluation loop once per column
};

// What a plotter does with the value of column i, whose flags stand in the current
// column; a math error in the column counts as a domain failure there.
using cf_Take = void (*)(cf_Plot& p, int i, double value);

// Evaluates columns first up to end - 1 at x = (i + offset) * dXStep in this order and
// hands each value to take. Both modes hand over the same values and flags, print the
// same math-error lines and leave the structure and bDomainGLOBAL alike.
void cf_Columns(cf_Plot& p, int first, int end, double offset, cf_Take take, cf_Mode mode);

// The two plotters, in a mode, with the host's flags read through host.
ov_plot_report cf_PlotFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                               double dXStep, double dYScale, const double* Konstanten,
                               cf_Mode mode, const ovc::Host& host);
ov_plot_report cf_PlotDerivative(Vello_data* Struktur, int16_t nYMax, int16_t nXStart,
                                 int16_t nXEnd, double dXStep, double dYScale,
                                 const double* Konstanten, cf_Mode mode, const ovc::Host& host);

// The plotters with their columns evaluated one by one, as ov_CalcFunction and
// ov_DeriveFunction draw.
OV_API ov_plot_report cf_CalcFunctionByColumn(Vello_data* Struktur, int16_t nYMax, int16_t nXStart,
                                              int16_t nXEnd, double dXStep, double dYScale,
                                              const double* Konstanten);
OV_API ov_plot_report cf_DeriveFunctionByColumn(Vello_data* Struktur, int16_t nYMax,
                                                int16_t nXStart, int16_t nXEnd, double dXStep,
                                                double dYScale, const double* Konstanten);

// One > 0 and the other < 0.
constexpr bool cf_Opposite(int16_t a, int16_t b) {
    return (a > 0 && b < 0) || (a < 0 && b > 0);
}
