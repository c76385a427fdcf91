// The derivative plotter: the function plotter's window and drawing rule over the
// central differences of samples taken half a column to either side of each column.
// A quotient is taken only of two defined samples: a failed sample makes both columns
// whose quotient it enters gaps.
#include "calc/ov_calc.h"
#include "calc/ov_calc_plot.h"

namespace {

// The column between the samples earlier and later: a gap with the flags of a failed
// sample (the later one first), else the scaled quotient.
cf_Column df_Quotient(cf_Plot& p, double earlier, const cf_Column& fEarlier, double later,
                      const cf_Column& fLater) {
    if (fLater.bDomain) return {0, 1, fLater.bPaint};
    if (fEarlier.bDomain) return {0, 1, fEarlier.bPaint};
    cf_Column c;
    cf_Scale(p, (later - earlier) / p.dXStep * p.dYScale, c);
    return c;
}

// Columns b and b + 1 from samples b - 1, b and b + 1, which stays the previous sample.
void df_Prime(cf_Plot& p, int16_t b, const double* Konstanten) {
    cf_Column f1, f2, f3;
    const double s1 = cf_Sample(p, f1, (b - 0.5) * p.dXStep, Konstanten);
    const double s2 = cf_Sample(p, f2, (b + 0.5) * p.dXStep, Konstanten);
    const double s3 = cf_Sample(p, f3, (b + 1.5) * p.dXStep, Konstanten);
    cf_Column& first = p.col[0];
    cf_Column& second = p.col[1];
    first = df_Quotient(p, s1, f1, s2, f2);
    second = df_Quotient(p, s2, f2, s3, f3);
    // Drawn like every other column: only the jump test parts slopes of opposite sign.
    if (*p.host.ext == 0) first.bPaint = second.bPaint = 0;
    p.previous = s3;
    p.previousFlags = f3;
}

// The sample of column i with its flags in the current column: the quotient against the
// previous sample, then the drawing.
void df_TakeSample(cf_Plot& p, int i, double sample) {
    const cf_Column flags = p.col[2];
    p.col[2] = df_Quotient(p, p.previous, p.previousFlags, sample, flags);
    p.previous = sample;
    p.previousFlags = flags;
    cf_Step(p, i);
}

} // namespace

ov_plot_report cf_PlotDerivative(Vello_data* Struktur, int16_t nYMax, int16_t nXStart,
                                 int16_t nXEnd, double dXStep, double dYScale,
                                 const double* Konstanten, cf_Mode mode, const ovc::Host& host) {
    if (dXStep == 0.0) return {}; // there is no quotient to take
    cf_Plot p = cf_SetUp(Struktur, nYMax, nXEnd, dXStep, dYScale, Konstanten, host);
    df_Prime(p, nXStart, Konstanten);
    // Every evaluation leaves the structure at rest, so nothing is left to clear.
    cf_Columns(p, nXStart + 2, nXEnd, 0.5, df_TakeSample, mode);
    return p.report;
}

void ov_DeriveFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                       double dXStep, double dYScale, const double* Konstanten) {
    ov_DeriveFunctionReport(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale, Konstanten, nullptr);
}

void ov_DeriveFunctionReport(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                             double dXStep, double dYScale, const double* Konstanten,
                             ov_plot_report* report) {
    const ov_plot_report r = cf_PlotDerivative(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale,
                                               Konstanten, cf_Mode::blocks, ovc::kGlobalHost);
    if (report != nullptr) *report = r;
}

ov_plot_report cf_DeriveFunctionByColumn(Vello_data* Struktur, int16_t nYMax, int16_t nXStart,
                                         int16_t nXEnd, double dXStep, double dYScale,
                                         const double* Konstanten) {
    return cf_PlotDerivative(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale, Konstanten,
                             cf_Mode::columns, ovc::kGlobalHost);
}
