// The evaluator: one pass over a sorted structure, each record's operand combined into
// its target's accumulator in array order.
//
// The records of one target stand side by side in a sorted structure, so the target's
// accumulator lives in a register while they are combined and is stored once when the
// target changes; a group record then takes its operand straight from that register.
// Group values are set back to 0.0 as they are read, so no second pass is needed. The
// common record (no function, ADD or MUL) takes one test and no call.
#include "calc/ov_calc.h"
#include "calc/ov_calc_step.h"
#include "structure/ov_vello_function.h"

namespace {

[[gnu::always_inline]] inline double ce_Run(Vello_data* Struktur, double x, double* y,
                                            int16_t* bDomain, int16_t* bPaint,
                                            const double* Konstanten, const int16_t* reported,
                                            int16_t ext) {
    const double halfPi = Konstanten[kConstPi] * 0.5;
    ovc::Flags f;
    double v = 0.0; // an x record whose function fails combines what was left here
    Vello_data* const s = Struktur;
    int cur = s[0].to; // the target whose accumulator is in acc
    double acc = s[0].number != -1 ? s[cur].value : 0.0;
    bool bLate = false;
    int i = 0;
    for (; s[i].number != -1; ++i) {
        Vello_data& r = s[i];
        // The operand is the record's value: still in acc when the record is the current
        // target (a group right after its members).
        if (r.xf == 0) v = i == cur ? acc : r.value;
        if (r.to != cur) {
            // A group whose value was just taken from acc is not stored back.
            if (i != cur || r.zf == 0) {
                s[cur].value = acc;
                bLate |= cur < i;
            }
            cur = r.to;
            acc = s[cur].value;
        }
        if (r.zf != 0 && i != cur) r.value = 0.0;
        // Laid out for the common record, no function and ADD: the compiler's jump table
        // for the op and its even weighting of the function's branch cost a fifth of the
        // time of a short formula (measured).
        if (r.of != kOfStd) [[unlikely]] {
            ovc::Raise(vello::ApplyFunction(r.of, r.xf != 0 ? x : v, halfPi, v), f);
        } else if (r.xf != 0) {
            v = x;
        }
        if (r.op == kOpAdd) [[likely]] {
            acc = v + acc;
        } else if (r.op == kOpMul) {
            acc = v * acc;
        } else {
            ovc::Combine(r.op, acc, v, f);
        }
    }
    // s[i] is the end marker.
    if (i > 0 && cur != i) {
        s[cur].value = acc;
        bLate |= cur < i;
    }
    const double result = i > 0 && cur == i ? acc : s[i].value;
    s[i].value = 0.0;
    // A target stored after its own record had been read (an unsorted structure): only
    // the full reset leaves it at rest.
    if (bLate) ov_ClearZFStruct(Struktur);
    *y = result;
    ovc::Settle(f, result, *reported, ext, bDomain, bPaint);
    return result;
}

} // namespace

double ov_CalcX(Vello_data* Struktur, double x, double* y, ovc_bool bFlag,
                const double* Konstanten) {
    return ce_Run(Struktur, x, y, bFlag.bDomain, bFlag.bPaint, Konstanten, &bDomainGLOBAL,
                  bExtPaint);
}

double ovc::CalcX(Vello_data* Struktur, double x, double* y, int16_t* bDomain, int16_t* bPaint,
                  const double* Konstanten, const Host& host) {
    return ce_Run(Struktur, x, y, bDomain, bPaint, Konstanten, host.reported, *host.ext);
}
