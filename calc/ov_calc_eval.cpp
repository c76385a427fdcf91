// The evaluator: one pass over a sorted structure, each record's operand combined into
// its target's accumulator at once, then one pass that sets the accumulators back.
#include "calc/ov_calc.h"
#include "calc/ov_calc_step.h"
#include "structure/ov_vello_function.h"

double ov_CalcX(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                const double* Konstanten) {
    const double halfPi = Konstanten[kConstPi] * 0.5;
    ovc::Flags f;
    double v = 0.0; // an x record whose function fails combines what was left here
    const Vello_data* r = Struktur;
    for (; r->number != -1; ++r) {
        double a = x;
        if (r->xf == 0) a = v = r->value;
        ovc::Raise(vello::ApplyFunction(r->of, a, halfPi, v), f);
        ovc::Combine(r->op, Struktur[r->to].value, v, f, ovc::ZeroToZero::refused);
    }
    const double result = r->value; // the end marker, root accumulator
    *y = result;
    if (bExtPaint == 0) f.bPaint = 0;

    ov_ClearZFStruct(Struktur);

    if (bDomainGLOBAL != 0) f.bDomain = 1;
    *bFlag.bDomain = f.bDomain;
    *bFlag.bPaint = f.bPaint;
    return result;
}
