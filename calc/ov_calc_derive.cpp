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

} // namespace

void ov_DeriveFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                       double dXStep, double dYScale, const double* Konstanten) {
    if (dXStep == 0.0) return; // there is no quotient to take
    cf_Plot p = cf_SetUp(Struktur, nYMax, nXEnd, dXStep, Konstanten);
    double previous = df_Prime(p, nXStart, dXStep, dYScale, Konstanten);
    for (int i = nXStart + 2; i < nXEnd; ++i) {
        // Taken as it is, also when the evaluation failed.
        const double sample = cf_Evaluate(p, (i + 0.5) * dXStep);
        const double d = (sample - previous) / dXStep * dYScale;
        previous = sample;
        if (!cf_Scale(d, p.col[2])) break;
        // Beside another gap the next quotient starts from 0.0.
        if (cf_Step(p, i)) previous = 0.0;
    }
    ov_ClearZFStruct(Struktur);
}
