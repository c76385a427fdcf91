// The function plotter: one value per pixel column, drawn one column behind the
// evaluation, so that each piece of the polyline knows the column after it and can
// leave a gap or draw a pole line there.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <new>
#include <utility>

#include "calc/jit/ov_jit.h"
#include "calc/ov_calc.h"
#include "calc/ov_calc_block.h"
#include "calc/ov_calc_plot.h"
#include "calc/ov_calc_step.h"
#include "platform/ov_alloc.h"
#include "platform/ov_graphics.h"
#include "structure/ov_vello_function.h"

namespace {

constexpr double kYLimit = 32767.0;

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

// What the drawing rule draws at column i-1.
enum class cf_Piece : uint8_t {
    gap,       // nothing: column i-1 is a gap
    point,     // a point at column i-1
    poleInto,  // a vertical line at i-1 from the height of i-2, into the pole at column i
    poleOutOf, // a vertical line at i-1 from its own height, out of the pole at column i-2
    line,      // the connecting line from column i-2, unless the jump test parts them
    pole,      // nothing: the jump test made column i-1 a pole
};

// Column i-1 is a gap: nothing is drawn. Its Y is kept only for a pole followed by a
// flat stretch, which is joined from there.
void cf_InGap(cf_Plot& p) {
    const bool bLone = !p.col[0].bDomain && !p.col[2].bDomain;
    p.col[1].Y = bLone ? p.col[2].Y : 0;
    p.col[1].bLone = bLone ? 1 : 0;
}

// Column i is a gap after the valid column i-1.
cf_Piece cf_IntoGap(const cf_Plot& p) {
    const cf_Column& a = p.col[0];
    if (a.bDomain) return cf_Piece::point;
    return p.col[2].bPaint && p.col[1].Y != a.Y ? cf_Piece::poleInto : cf_Piece::line;
}

// Columns i-1 and i are valid after the gap i-2.
cf_Piece cf_OutOfGap(const cf_Plot& p) {
    const cf_Column& a = p.col[0];
    if (!a.bPaint) return cf_Piece::point;
    if (p.col[2].Y != p.col[1].Y) return cf_Piece::poleOutOf;
    // A flat stretch after a lone pole is joined from the pole at its height; after a
    // longer gap, or a gap in the first column, there is no height to join from.
    return a.bLone ? cf_Piece::line : cf_Piece::point;
}

cf_Piece cf_Choose(const cf_Plot& p) {
    if (p.col[1].bDomain) return cf_Piece::gap;
    if (p.col[2].bDomain) return cf_IntoGap(p);
    return p.col[0].bDomain ? cf_OutOfGap(p) : cf_Piece::line;
}

// The jump test on a line from column i-2 to column i-1: when they lie on opposite sides
// of the axis further apart than the threshold, column i-1 becomes a pole instead.
bool cf_Jump(cf_Plot& p) {
    const cf_Column& a = p.col[0];
    cf_Column& b = p.col[1];
    const int distance = std::abs(static_cast<int>(b.Y) - static_cast<int>(a.Y));
    if (!cf_Opposite(a.Y, b.Y) || distance <= p.nXEnd) return false;
    b.bDomain = 1;
    b.bPaint = 1;
    ++p.report.nJump;
    return true;
}

void cf_Put(cf_Plot& p, cf_Piece piece, int i) {
    const int16_t x = cf_X(p, i - 1);
    const int16_t yA = static_cast<int16_t>(-p.col[0].Y);
    const int16_t yB = static_cast<int16_t>(-p.col[1].Y);
    switch (piece) {
    case cf_Piece::gap: cf_InGap(p); return;
    case cf_Piece::point: cf_Point(x, yB); return;
    case cf_Piece::poleInto:
        cf_VerticalLine(x, yA, p.col[1].Y > p.col[0].Y ? p.bottom : p.top);
        return;
    case cf_Piece::poleOutOf:
        cf_VerticalLine(x, yB, p.col[2].Y > p.col[1].Y ? p.top : p.bottom);
        return;
    case cf_Piece::line:
        plat::_moveto(cf_X(p, i - 2), yA);
        plat::_lineto(x, yB);
        return;
    case cf_Piece::pole: return;
    }
}

// Draws the piece that ends at column i-1, with column i as look-ahead. Before the first
// column lies no column, as if a gap without a pole: the first column, where valid, is a
// point unless a line leaves it, drawn before anything at the second.
void cf_Draw(cf_Plot& p, int i) {
    cf_Piece piece = cf_Choose(p);
    if (piece == cf_Piece::line && cf_Jump(p)) piece = cf_Piece::pole;
    if (std::exchange(p.bFirst, false) && !p.col[0].bDomain && piece != cf_Piece::line)
        cf_Point(cf_X(p, i - 2), static_cast<int16_t>(-p.col[0].Y));
    cf_Put(p, piece, i);
}

void cf_Advance(cf_Plot& p) {
    p.col[0] = p.col[1];
    p.col[1] = p.col[2];
    p.col[2] = cf_Column{};
    if (*p.host.reported != 0) ++p.report.nMath;
    *p.host.reported = 0;
}

// A priming column, with its own math errors only.
void cf_Prime(cf_Plot& p, cf_Column& c, double x, const double* Konstanten) {
    const double y = cf_Sample(p, c, x, Konstanten);
    cf_Scale(p, y * p.dYScale, c);
    if (*p.host.ext == 0) c.bPaint = 0;
}

// The block's rules: the evaluator's function table, with the system's pi / 2. A lane's
// math errors are seen through bDomainGLOBAL, since the block path never reaches the hook
// for more than one column at a time.
struct cf_Rules {
    static constexpr bool kTrackHook = false;
    double halfPi;
};

// Whether the block path takes the program. The holder is carried from column to column,
// and only a first record that is an x record whose function fails reads what the column
// before left in it. A first record that may reach the math-error hook leaves nothing to
// run over the whole block (cf_Blocks), and column by column is faster then.
bool cf_Blockwise(const ovp_Program& prog) {
    if (prog.count == 0) return true;
    return prog.firstHook > 0 && !ovp_ReadsHolder(prog.step[0]);
}

// Steps times columns from which machine code pays for its generation.
constexpr long kNativeWork = 4096;

// Column by column through machine code made for this plot, where it gives every column
// the value, the flags and the math-error lines of the plotters' loop: unless the first
// record is an x record whose function may fail, which reads the holder that the loop
// carries from column to column and the code starts at 0.0. False where no code is made.
bool cf_Native(cf_Plot& p, const ovp_Program& prog, int first, int end, double offset,
               cf_Take take) {
    if (static_cast<long>(prog.count) * (end - first) < kNativeWork || !ovj_Wanted()) return false;
    if (prog.count > 0 && ovp_ReadsHolder(prog.step[0])) return false;
    ovj_Code code{};
    try {
        if (!ovj_Generate(prog, p.halfPi, nullptr, ovj_LaneWidth(), code)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The code settles the flags as ov_CalcX does: a math error raises bDomain through
    // the reported flag, and bPaint is cleared without the paint switch, as the drawing
    // does anyway.
    for (int i = first; i < end; ++i) {
        double y = 0.0;
        code.entry((i + offset) * p.dXStep, &y, &p.col[2].bDomain, &p.col[2].bPaint, &p.host);
        take(p, i, y);
    }
    ovj_Release(code);
    return true;
}

// The flags of the column just evaluated, whose value is y: a math error or a y that is
// not a number makes it a gap, as it makes ov_CalcX report the point.
void cf_Evaluated(cf_Plot& p, ovc::Flags f, double y) {
    p.col[2].bDomain = f.bDomain | (*p.host.reported != 0 || std::isnan(y) ? 1 : 0);
    p.col[2].bPaint = f.bPaint;
}

// Column by column with the plotters' own loop, which leaves the structure at rest.
void cf_ByColumn(cf_Plot& p, int first, int end, double offset, cf_Take take) {
    for (int i = first; i < end; ++i)
        take(p, i, cf_Evaluate(p, (i + offset) * p.dXStep));
}

// Block by block. The records before the first one that may reach the math-error hook
// run over the whole block; from there on each column runs alone and is taken at once,
// so that the hook prints for the same columns in the same order as column by column,
// and bDomainGLOBAL, cleared by each take, tells the column's own math errors.
void cf_Blocks(cf_Plot& p, const ovp_Program& prog, int first, int end, double offset,
               cf_Take take) {
    const cf_Rules rules{p.halfPi};
    double x[kBlockLanes];
    cb_Lanes b;
    cb_ClearFlags(b);
    b.reported = p.host.reported; // read by the batch only; each take clears it here
    b.capture = nullptr;
    b.base = 0;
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
            cf_Evaluated(p, f, y);
            take(p, i0 + l, y);
        }
    }
}

// The function plotter's column: the range rule on the scaled value, then the drawing.
void cf_TakeValue(cf_Plot& p, int i, double y) {
    cf_Scale(p, y * p.dYScale, p.col[2]);
    cf_Step(p, i);
}

} // namespace

ov_plot_report cf_PlotFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                               double dXStep, double dYScale, const double* Konstanten,
                               cf_Mode mode, const ovc::Host& host) {
    cf_Plot p = cf_SetUp(Struktur, nYMax, nXEnd, dXStep, dYScale, Konstanten, host);
    cf_Prime(p, p.col[0], nXStart * dXStep, Konstanten);
    cf_Prime(p, p.col[1], (nXStart + 1.0) * dXStep, Konstanten);
    // Every evaluation leaves the structure at rest, so nothing is left to clear.
    cf_Columns(p, nXStart + 2, nXEnd, 0.0, cf_TakeValue, mode);
    return p.report;
}

cf_Plot cf_SetUp(Vello_data* Struktur, int16_t nYMax, int16_t nXEnd, double dXStep, double dYScale,
                 const double* Konstanten, const ovc::Host& host) {
    *host.reported = 0;
    return cf_Plot{
        .Struktur = Struktur,
        .halfPi = Konstanten[kConstPi] * 0.5,
        .holder = 0.0,
        .dXStep = dXStep,
        .dYScale = dYScale,
        .previous = 0.0,
        .previousFlags = {},
        .dir = dXStep < 0.0 ? -1 : 1,
        .report = {},
        .nXEnd = nXEnd,
        .bFirst = true,
        .bottom = cf_Saturate(4096 - nYMax),
        .top = cf_Saturate(nYMax - 4096),
        .col = {},
        .host = host,
    };
}

double cf_Sample(cf_Plot& p, cf_Column& flags, double x, const double* Konstanten) {
    double y = 0.0;
    *p.host.reported = 0;
    ovc::CalcX(p.Struktur, x, &y, &flags.bDomain, &flags.bPaint, Konstanten, p.host);
    if (*p.host.reported != 0) ++p.report.nMath;
    return y;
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
        ovc::Raise(vello::ApplyFunction(r.of, u, p.halfPi, p.holder), f);
        ovc::Combine(r.op, s[r.to].value, p.holder, f);
    }
    const double y = s[i].value;
    s[i].value = 0.0;
    // A target combined into after it was read (an unsorted structure) needs the reset.
    if (bLate) ov_ClearZFStruct(s);
    cf_Evaluated(p, f, y);
    return y;
}

void cf_Scale(cf_Plot& p, double s, cf_Column& c) {
    c.Y = 0;
    if (c.bDomain) return;
    if (std::isnan(s)) {
        c.bDomain = 1;
        ++p.report.nInvalid;
        return;
    }
    if (s > kYLimit || s < -kYLimit) {
        // Off the plane: a gap, with a pole line toward it where the host wants them.
        c.bDomain = 1;
        c.bPaint = 1;
        ++p.report.nRange;
        return;
    }
    c.Y = static_cast<int16_t>(s);
}

void cf_Step(cf_Plot& p, int i) {
    if (*p.host.ext == 0) p.col[2].bPaint = 0;
    cf_Draw(p, i);
    cf_Advance(p);
}

void cf_Columns(cf_Plot& p, int first, int end, double offset, cf_Take take, cf_Mode mode) {
    if (first >= end) return;
    *p.host.reported = 0; // what the priming left
    if (mode == cf_Mode::blocks) {
        ovp_Program prog;
        if (cb_Compile(p.Struktur, prog)) {
            if (cf_Native(p, prog, first, end, offset, take)) return;
            if (cf_Blockwise(prog)) {
                cf_Blocks(p, prog, first, end, offset, take);
                return;
            }
        }
    }
    cf_ByColumn(p, first, end, offset, take);
}

void ov_CalcFunction(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                     double dXStep, double dYScale, const double* Konstanten) {
    ov_CalcFunctionReport(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale, Konstanten, nullptr);
}

void ov_CalcFunctionReport(Vello_data* Struktur, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                           double dXStep, double dYScale, const double* Konstanten,
                           ov_plot_report* report) {
    const ov_plot_report r = cf_PlotFunction(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale,
                                             Konstanten, cf_Mode::blocks, ovc::kGlobalHost);
    if (report != nullptr) *report = r;
}

ov_plot_report cf_CalcFunctionByColumn(Vello_data* Struktur, int16_t nYMax, int16_t nXStart,
                                       int16_t nXEnd, double dXStep, double dYScale,
                                       const double* Konstanten) {
    return cf_PlotFunction(Struktur, nYMax, nXStart, nXEnd, dXStep, dYScale, Konstanten,
                           cf_Mode::columns, ovc::kGlobalHost);
}

int16_t ov_PlotQuiet(const Vello_data* Struktur, const ov_plot_view* view, const double* Konstanten,
                     ov_plot_report* report, ov_math_error* errors) {
    const std::size_t bytes =
        sizeof(Vello_data) * static_cast<std::size_t>(vello::EndMarker(Struktur) + 1);
    auto* copy = static_cast<Vello_data*>(plat::ov_alloc(bytes));
    if (copy == nullptr) return kErrMemory;
    std::memcpy(copy, Struktur, bytes);
    mathlib::ErrorCapture capture;
    const int16_t ext = view->bExtPaint != 0 ? 1 : 0;
    const ovc::Host host{capture.reported(), &ext, true, nullptr};
    const ov_plot_report r =
        view->bDerive != 0
            ? cf_PlotDerivative(copy, view->nYMax, view->nXStart, view->nXEnd, view->dXStep,
                                view->dYScale, Konstanten, cf_Mode::blocks, host)
            : cf_PlotFunction(copy, view->nYMax, view->nXStart, view->nXEnd, view->dXStep,
                              view->dYScale, Konstanten, cf_Mode::blocks, host);
    plat::ov_free(copy);
    if (report != nullptr) *report = r;
    capture.AddTo(errors);
    return 0;
}
