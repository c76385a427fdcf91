// The derivative plotter: the function plotter's window and drawing rule over the
// central differences of samples taken half a column to either side of each column.
#include "calc/ov_calc.h"
#include "calc/ov_calc_plot.h"

namespace {

// A priming sample of f at x into the flags of column c; 0.0 where it failed.
double df_Sample(cf_Plot& p, cf_Column& c, double x, const double* Konstanten) {
    double y = 0.0;
    ov_CalcX(p.Struktur, x, &y, {&c.bDomain, &c.bPaint}, Konstanten);
    return c.bDomain ? 0.0 : y;
}

// Columns b and b + 1 from samples b - 1, b and b + 1; returns the last sample.
double df_Prime(cf_Plot& p, int16_t b, double dXStep, double dYScale, const double* Konstanten) {
    cf_Column& first = p.col[0];
    cf_Column& second = p.col[1];
    const double s1 = df_Sample(p, first, (b - 0.5) * dXStep, Konstanten);
    // The flags of column b are those of its later sample.
    const double s2 = df_Sample(p, first, (b + 0.5) * dXStep, Konstanten);
    if (!first.bDomain) cf_PrimeY((s2 - s1) / dXStep * dYScale, first);
    const double s3 = df_Sample(p, second, (b + 1.5) * dXStep, Konstanten);
    if (!second.bDomain) cf_PrimeY((s3 - s2) / dXStep * dYScale, second);
    // Slopes of opposite sign in the first two columns make both of them gaps.
    if (cf_Opposite(first.Y, second.Y)) {
        first.bDomain = 1;
        second.bDomain = 1;
    }
    return s3;
}

// The sample of column i, taken as it is, also when the evaluation failed: the range
// rule on the quotient, then the drawing.
bool df_TakeSample(cf_Plot& p, int i, double sample) {
    const double d = (sample - p.previous) / p.dXStep * p.dYScale;
    p.previous = sample;
    if (!cf_Scale(d, p.col[2])) return false;
    // Beside another gap the next quotient starts from 0.0.
    if (cf_Step(p, i)) p.previous = 0.0;
    return true;
}

void df_PlotDerivative(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                       double dXStep, double dYScale, const double* Konstanten, cf_Mode mode) {
    if (dXStep == 0.0) return; // there is no quotient to take
    cf_Plot p = cf_SetUp(Struktur, nYMax, nXEnd, dXStep, dYScale, Konstanten);
    p.previous = df_Prime(p, nXStart, dXStep, dYScale, Konstanten);
    // Every evaluation leaves the structure at rest, so nothing is left to clear.
    cf_Columns(p, nXStart + 2, nXEnd, 0.5, df_TakeSample, mode);
}

} // namespace

void ov_DeriveFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                       double dXStep, double dYScale, const double* Konstanten) {
    df_PlotDerivative(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale, Konstanten,
                      cf_Mode::blocks);
}

void cf_DeriveFunctionByColumn(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                               double dXStep, double dYScale, const double* Konstanten) {
    df_PlotDerivative(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale, Konstanten,
                      cf_Mode::columns);
}
