// What the function and the derivative plotter share: the three-column window, their
// own evaluation loop, the range rule and the drawing rule. Internal to the evaluation
// library.
#pragma once

#include <cstdint>

#include "structure/ov_vello.h"

// One column of the window: its scaled value and whether it is a gap or a pole.
struct cf_Column {
    int16_t Y = 0;
    int16_t bDomain = 0;
    int16_t bPaint = 0;
};

// The state of one plotter call.
struct cf_Plot {
    Vello_data* Struktur;
    double halfPi;
    double holder; // the operand holder, kept from column to column
    int dir;       // view x of column k is dir * k
    int16_t nXEnd; // also the jump threshold in pixels
    int16_t bottom;
    int16_t top;
    cf_Column col[3]; // columns i-2, i-1 and the current column i
};

// Set-up: window flags clear, holder 0.0, bDomainGLOBAL 0.
cf_Plot cf_SetUp(Vello_data* Struktur, int16_t nYMax, int16_t nXEnd, double dXStep,
                 const double* Konstanten);

// Y of a priming column from its scaled value s, which gets no range test: clamped to
// +-32767; a value that is not a number makes the column a gap.
void cf_PrimeY(double s, cf_Column& c);

// The plotters' own evaluation loop at x; raises the current column's flags and returns
// the end marker's value.
double cf_Evaluate(cf_Plot& p, double x);

// The range rule on the current column's scaled value s: false when the plot ends
// here; otherwise Y is s truncated, and a value that is not a number makes a gap.
bool cf_Scale(double s, cf_Column& c);

// The rest of column i: the bExtPaint test, the drawing rule and the advance of the
// window. True when the drawing rule put 0 into a gap beside another gap.
bool cf_Step(cf_Plot& p, int i);

// One > 0 and the other < 0.
constexpr bool cf_Opposite(int16_t a, int16_t b) {
    return (a > 0 && b < 0) || (a < 0 && b > 0);
}
