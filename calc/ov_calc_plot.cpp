// The function plotter: one value per pixel column, drawn one column behind the
// evaluation, so that each piece of the polyline knows the column after it and can
// leave a gap or draw a pole line there.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "calc/ov_calc.h"
#include "calc/ov_calc_block.h"
#include "calc/ov_calc_plot.h"
#include "calc/ov_calc_step.h"
#include "calc/ov_math.h"
#include "platform/ov_graphics.h"
#include "structure/ov_vello_function.h"

namespace {

using vello::FnResult;

constexpr double kYLimit = 32767.0;

// The domain tests of the inverse hyperbolic functions in the plotters' loop.
enum class cf_Test : uint8_t {
    belowOne,      // u < 1
    notInsideUnit, // u <= -1 or u >= 1
    atMostOne,     // u <= 1
    withinUnit,    // -1 <= u <= 1
};

// A failing test makes the column a gap (domain) or a gap at a pole (pole).
struct cf_Domain {
    cf_Test test;
    FnResult failure;
};

// Where the plotters' function step differs from the evaluator's: these functions have
// their own domains, which may differ for x records and value records. Every other
// code is evaluated as the evaluator does it.
struct cf_OwnFunction {
    int16_t of;
    double (*fn)(double);
    cf_Domain x;
    cf_Domain value;
};

constexpr cf_OwnFunction kOwnFunctions[] = {
    {kOfArcosh,
     ov_math::acosh,
     {cf_Test::belowOne, FnResult::domain},
     {cf_Test::belowOne, FnResult::domain}},
    {kOfArtanh,
     ov_math::atanh,
     {cf_Test::notInsideUnit, FnResult::domain},
     {cf_Test::notInsideUnit, FnResult::pole}},
    {kOfArcoth,
     ov_math::acoth,
     {cf_Test::atMostOne, FnResult::pole},
     {cf_Test::withinUnit, FnResult::pole}},
};

bool cf_Fails(cf_Test test, double u) {
    switch (test) {
    case cf_Test::belowOne: return u < 1.0;
    case cf_Test::notInsideUnit: return u <= -1.0 || u >= 1.0;
    case cf_Test::atMostOne: return u <= 1.0;
    case cf_Test::withinUnit: return u >= -1.0 && u <= 1.0;
    }
    return false;
}

// v := function of (u) for a record of the given kind.
FnResult cf_Function(int16_t of, bool bValue, double u, double halfPi, double& v) {
    for (const cf_OwnFunction& own : kOwnFunctions) {
        if (own.of != of) continue;
        const cf_Domain& d = bValue ? own.value : own.x;
        if (cf_Fails(d.test, u)) return d.failure;
        v = own.fn(u);
        return FnResult::ok;
    }
    return vello::ApplyFunction(of, u, halfPi, v);
}

int16_t cf_Saturate(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

int16_t cf_X(const cf_Plot& p, int k) {
    return cf_Saturate(p.dir * k);
}

// A point: the pen set down and lifted at one place.
void cf_Point(int16_t x, int16_t y) {
    plat::_moveto(x, y);
    plat::_lineto(x, y);
}

void cf_VerticalLine(int16_t x, int16_t yFrom, int16_t yTo) {
    plat::_moveto(x, yFrom);
    plat::_lineto(x, yTo);
}

// The connecting line from column i-2 to column i-1, unless they lie on opposite sides
// of the axis further apart than the threshold: then column i-1 becomes a pole.
void cf_Connect(cf_Plot& p, int i) {
    const cf_Column& a = p.col[0];
    cf_Column& b = p.col[1];
    const int distance = std::abs(static_cast<int>(b.Y) - static_cast<int>(a.Y));
    if (cf_Opposite(a.Y, b.Y) && distance > p.nXEnd) {
        b.bDomain = 1;
        b.bPaint = 1;
        return;
    }
    plat::_moveto(cf_X(p, i - 2), static_cast<int16_t>(-a.Y));
    plat::_lineto(cf_X(p, i - 1), static_cast<int16_t>(-b.Y));
}

// Column i-1 is a gap: nothing is drawn. Its Y is kept only for a pole followed by a
// flat stretch, which is joined from there. True when it lies beside another gap and
// its Y became 0.
bool cf_InGap(cf_Plot& p) {
    const bool bLone = !p.col[0].bDomain && !p.col[2].bDomain;
    p.col[1].Y = bLone ? p.col[2].Y : 0;
    return !bLone;
}

// Column i is a gap after the valid column i-1, at view x: true when drawn here, false
// when the connecting line is left to draw.
bool cf_IntoGap(const cf_Plot& p, int16_t x) {
    const cf_Column& a = p.col[0];
    const cf_Column& b = p.col[1];
    if (a.bDomain) {
        cf_Point(x, static_cast<int16_t>(-b.Y));
        return true;
    }
    if (!p.col[2].bPaint || b.Y == a.Y) return false;
    // Into the pole, instead of the line from column i-2.
    cf_VerticalLine(x, static_cast<int16_t>(-a.Y), b.Y > a.Y ? p.bottom : p.top);
    return true;
}

// Columns i-1 and i are valid after the gap i-2: the same for the way out of a gap.
bool cf_OutOfGap(const cf_Plot& p, int16_t x) {
    const cf_Column& b = p.col[1];
    const cf_Column& c = p.col[2];
    if (!p.col[0].bPaint) {
        cf_Point(x, static_cast<int16_t>(-b.Y));
        return true;
    }
    if (c.Y == b.Y) return false;
    cf_VerticalLine(x, static_cast<int16_t>(-b.Y), c.Y > b.Y ? p.top : p.bottom);
    return true;
}

// Draws the piece that ends at column i-1, with column i as look-ahead. True when
// column i-1 is a gap beside another gap and its Y was set to 0.
bool cf_Draw(cf_Plot& p, int i) {
    if (p.col[1].bDomain) return cf_InGap(p);
    const int16_t x = cf_X(p, i - 1);
    const bool bDrawn = p.col[2].bDomain ? cf_IntoGap(p, x) : p.col[0].bDomain && cf_OutOfGap(p, x);
    if (!bDrawn) cf_Connect(p, i);
    return false;
}

void cf_Advance(cf_Plot& p) {
    p.col[0] = p.col[1];
    p.col[1] = p.col[2];
    p.col[2] = cf_Column{};
    bDomainGLOBAL = 0;
}

// A priming column by ov_CalcX; a gap counts as 0.0.
void cf_Prime(cf_Plot& p, cf_Column& c, double x, double dYScale, const double* Konstanten) {
    double y = 0.0;
    ov_CalcX(p.Struktur, x, &y, {&c.bDomain, &c.bPaint}, Konstanten);
    cf_PrimeY(c.bDomain ? 0.0 : y * dYScale, c);
}

// The plotters' rules for the block: their function table and 0^0 handed to pow. They
// ignore the math-error hook, which the block path never reaches for more than one
// column at a time.
struct cf_Rules {
    static constexpr bool kTrackHook = false;
    static constexpr ovc::ZeroToZero kZeroToZero = ovc::ZeroToZero::computed;
    double halfPi;
    FnResult Function(int16_t of, bool bValue, double u, double& v) const {
        return cf_Function(of, bValue, u, halfPi, v);
    }
};

// Whether the block path takes the structure. The holder is carried from column to
// column, and only a first record that is an x record whose function fails reads what
// the column before left in it. A first record that may reach the math-error hook leaves
// nothing to run over the whole block (cf_Blocks), and column by column is faster then.
bool cf_Blockwise(const Vello_data* Struktur, cb_Program& prog) {
    if (!cb_Compile(Struktur, prog)) return false;
    if (prog.count == 0) return true;
    return prog.firstHook > 0 && !cb_ReadsHolder(prog.step[0]);
}

// Column by column with the plotters' own loop, which leaves the structure at rest.
void cf_ByColumn(cf_Plot& p, int first, int end, double offset, cf_Take take) {
    for (int i = first; i < end; ++i)
        if (!take(p, i, cf_Evaluate(p, (i + offset) * p.dXStep))) return;
}

// Block by block. The records before the first one that may reach the math-error hook
// run over the whole block; from there on each column runs alone and is taken at once,
// so that the hook prints for the same columns in the same order as column by column,
// and bDomainGLOBAL, cleared by each take, holds what the last column left. Columns
// beyond the end of the plot then only had those first records evaluated, which neither
// print nor change anything.
void cf_Blocks(cf_Plot& p, const cb_Program& prog, int first, int end, double offset,
               cf_Take take) {
    const cf_Rules rules{p.halfPi};
    double x[kBlockLanes];
    cb_Lanes b;
    cb_ClearFlags(b);
    for (int i0 = first; i0 < end; i0 += prog.lanes) {
        const int n = std::min(prog.lanes, end - i0);
        for (int l = 0; l < n; ++l)
            x[l] = (i0 + l + offset) * p.dXStep;
        cb_Begin(b, prog, x, n, nullptr);
        // The holder at the start is never read (cf_Blockwise).
        const cb_Operand holder = cb_RunSteps(prog, 0, prog.firstHook, b, {kFromValue, 0.0}, rules);
        for (int l = 0; l < n; ++l) {
            ovc::Flags f{b.bDomain[l], b.bPaint[l]};
            const double y = prog.firstHook < prog.count
                                 ? cb_RunLane(prog, prog.firstHook, b, l, holder, rules, f)
                                 : cb_EndAt(b, l);
            p.col[2].bDomain = f.bDomain;
            p.col[2].bPaint = f.bPaint;
            if (!take(p, i0 + l, y)) return;
        }
    }
}

// The function plotter's column: the range rule on the scaled value, then the drawing.
bool cf_TakeValue(cf_Plot& p, int i, double y) {
    if (!cf_Scale(y * p.dYScale, p.col[2])) return false;
    cf_Step(p, i);
    return true;
}

void cf_PlotFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                     double dXStep, double dYScale, const double* Konstanten, cf_Mode mode) {
    cf_Plot p = cf_SetUp(Struktur, nYMax, nXEnd, dXStep, dYScale, Konstanten);
    cf_Prime(p, p.col[0], nXStart * dXStep, dYScale, Konstanten);
    cf_Prime(p, p.col[1], (nXStart + 1.0) * dXStep, dYScale, Konstanten);
    // Every evaluation leaves the structure at rest, so nothing is left to clear.
    cf_Columns(p, nXStart + 2, nXEnd, 0.0, cf_TakeValue, mode);
}

} // namespace

cf_Plot cf_SetUp(Vello_data* Struktur, int16_t nYMax, int16_t nXEnd, double dXStep, double dYScale,
                 const double* Konstanten) {
    bDomainGLOBAL = 0;
    return cf_Plot{
        .Struktur = Struktur,
        .halfPi = Konstanten[kConstPi] * 0.5,
        .holder = 0.0,
        .dXStep = dXStep,
        .dYScale = dYScale,
        .previous = 0.0,
        .dir = dXStep < 0.0 ? -1 : 1,
        .nXEnd = nXEnd,
        .bottom = cf_Saturate(4096 - nYMax),
        .top = cf_Saturate(nYMax - 4096),
        .col = {},
    };
}

void cf_PrimeY(double s, cf_Column& c) {
    if (std::isnan(s)) {
        c.bDomain = 1;
        c.Y = 0;
        return;
    }
    c.Y = static_cast<int16_t>(std::clamp(s, -kYLimit, kYLimit));
}

double cf_Evaluate(cf_Plot& p, double x) {
    ovc::Flags f;
    Vello_data* const s = p.Struktur;
    bool bLate = false;
    int i = 0;
    for (; s[i].number != -1; ++i) {
        Vello_data& r = s[i];
        const bool bValue = r.xf == 0;
        double u = x;
        if (bValue) u = p.holder = r.value;
        // A group is read once, after its members in a sorted structure: it goes back to
        // rest here, so that no second pass over the records is needed.
        if (r.zf != 0) r.value = 0.0;
        bLate |= r.to <= i;
        ovc::Raise(cf_Function(r.of, bValue, u, p.halfPi, p.holder), f);
        ovc::Combine(r.op, s[r.to].value, p.holder, f, ovc::ZeroToZero::computed);
    }
    const double y = s[i].value;
    s[i].value = 0.0;
    // A target combined into after it was read (an unsorted structure) needs the reset.
    if (bLate) ov_ClearZFStruct(s);
    p.col[2].bDomain = f.bDomain;
    p.col[2].bPaint = f.bPaint;
    return y;
}

bool cf_Scale(double s, cf_Column& c) {
    if (s > kYLimit || s < -kYLimit) return false;
    if (std::isnan(s)) {
        c.bDomain = 1;
        c.Y = 0;
        return true;
    }
    c.Y = static_cast<int16_t>(s);
    return true;
}

bool cf_Step(cf_Plot& p, int i) {
    if (bExtPaint == 0) p.col[2].bPaint = 0;
    const bool bZeroed = cf_Draw(p, i);
    cf_Advance(p);
    return bZeroed;
}

void cf_Columns(cf_Plot& p, int first, int end, double offset, cf_Take take, cf_Mode mode) {
    if (first >= end) return;
    if (mode == cf_Mode::blocks) {
        cb_Program prog;
        if (cf_Blockwise(p.Struktur, prog)) {
            cf_Blocks(p, prog, first, end, offset, take);
            return;
        }
    }
    cf_ByColumn(p, first, end, offset, take);
}

void ov_CalcFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                     double dXStep, double dYScale, const double* Konstanten) {
    cf_PlotFunction(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale, Konstanten, cf_Mode::blocks);
}

void cf_CalcFunctionByColumn(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                             double dXStep, double dYScale, const double* Konstanten) {
    cf_PlotFunction(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale, Konstanten, cf_Mode::columns);
}
