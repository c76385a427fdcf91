// The function plotter ov_CalcFunction, through a recording canvas. Every call list is
// worked out by hand from the drawing rules and the formula's values, which the comments
// give (Y is the scaled value truncated toward zero; view y is -Y); pole lines end at
// view y -904 and 904 (nYMax 5000).
#include <cmath>

#include "tests/support/capture.h"
#include "tests/unit/plot_fixture.h"

namespace {

using FunctionPlot = PlotTest;

TEST_F(FunctionPlot, OnlyThePrimingColumnsDrawNothing) {
    Formula("2(x+1)");
    for (int16_t nXEnd : {2, 1, 0, -7}) {
        EXPECT_CALLS(Plot({0, nXEnd, 1.0, 1.0}), {});
        EXPECT_CALLS(Derive({0, nXEnd, 1.0, 1.0}), {});
    }
}

// 1/x at 0.25 per column, 10 pixels per unit: columns -4 to 3 give -10, -13, -20, -40,
// (gap at x = 0, a division of 1 by 0), 40, 20, 13.
TEST_F(FunctionPlot, ReciprocalAroundColumnZero) {
    Formula("1/x");
    bExtPaint = 1;
    // A vertical line into the pole from column -2's height at column -1, falling; and
    // out of it at column 1, from its own height, to the other end.
    EXPECT_CALLS(Plot({-4, 4, 0.25, 10.0}),
                 {M(-4, 10), L(-3, 13), M(-3, 13), L(-2, 20), M(-1, 20), L(-1, kTop), M(1, -40),
                  L(1, kBottom), M(1, -40), L(2, -20)});
    bExtPaint = 0;
    // The curve ends at column -1; column 1 is a point, then joined to column 2.
    EXPECT_CALLS(Plot({-4, 4, 0.25, 10.0}),
                 {M(-4, 10), L(-3, 13), M(-3, 13), L(-2, 20), M(-2, 20), L(-1, 40), M(1, -40),
                  L(1, -40), M(1, -40), L(2, -20)});
}

// coth at 0.5 per column, 10 pixels: -11, -13, -21, (gap at 0), 21, 13, 11. At 0 tanh is
// 0, which is a gap without a pole, so no pole line is drawn even with bExtPaint.
TEST_F(FunctionPlot, CothAtZeroIsAGapWithoutPole) {
    Formula("coth x");
    bExtPaint = 1;
    EXPECT_CALLS(Plot({-3, 4, 0.5, 10.0}), {M(-3, 11), L(-2, 13), M(-2, 13), L(-1, 21), M(1, -21),
                                            L(1, -21), M(1, -21), L(2, -13)});
}

// |x| at 1 per column, 2 pixels: 6, 4, 2, 0, 2, 4 for columns -3 to 2.
TEST_F(FunctionPlot, AmountIsPositiveLeftOfZero) {
    Formula("|x|");
    EXPECT_CALLS(Plot({-3, 3, 1.0, 2.0}), {M(-3, -6), L(-2, -4), M(-2, -4), L(-1, -2), M(-1, -2),
                                           L(0, 0), M(0, 0), L(1, -2)});
}

// x^-2 multiplied out (EXN) at 0.5 per column, 8 pixels: 3, 8, 32, (gap at 0), 32, 8, 3;
// 1/x would be negative on the left.
TEST_F(FunctionPlot, NegativeWholePowerIsOneOverTheSquare) {
    Formula("x^-2");
    ASSERT_EQ(Optimize(), 0);
    ASSERT_EQ(var[1].op, kOpExn);
    bExtPaint = 1;
    EXPECT_CALLS(Plot({-3, 4, 0.5, 8.0}), {M(-3, -3), L(-2, -8), M(-2, -8), L(-1, -32), M(1, -32),
                                           L(1, -32), M(1, -32), L(2, -8)});
}

// POW refuses 0^0 here as the evaluator does: x^0 is 1 (10 pixels) but at column 0,
// a gap, so the curve ends at column -1.
TEST_F(FunctionPlot, PowerZeroToZeroIsAGap) {
    Formula("x^0");
    ASSERT_EQ(var[1].op, kOpPow);
    EXPECT_CALLS(Plot({-2, 2, 1.0, 10.0}), {M(-2, -10), L(-1, -10)});
}

// Before the first column lies no column, as if a gap without a pole lay there: where no
// line leaves the first column, it is a point, drawn before anything at the second.
TEST_F(FunctionPlot, FirstColumnWithoutALineIsAPoint) {
    const struct {
        const char* formula;
        int16_t ext;
        PlotArgs args;
        Calls calls;
    } cases[] = {
        // x^-x at 0.5 per column, 10 pixels: a negative base takes whole exponents only, so
        // columns -6, -4 and -2 ((-3)^3 = -27, (-2)^2 = 4, (-1)^1 = -1) stand between gaps,
        // the first one too; 0^0 at 0 is a gap, then sqrt 2 = 1.41, 1, 1.5^-1.5 = 0.54 and
        // 0.25 for columns 1 to 4.
        {"x^-x",
         0,
         {-6, 6, 0.5, 10.0},
         {M(-6, 270), L(-6, 270), M(-4, -40), L(-4, -40), M(-2, 10), L(-2, 10), M(1, -14),
          L(1, -14), M(1, -14), L(2, -10), M(2, -10), L(3, -5), M(3, -5), L(4, -2)}},
        // tan from column 3 (frame of TangentAcrossItsPole): 1410, then -218 across pi/2,
        // a jump, so no line leaves column 3; column 5 (-74) starts out of the pole.
        {"tan x",
         0,
         {3, 8, 0.5, 100.0},
         {M(3, -1410), L(3, -1410), M(5, 74), L(5, kTop), M(5, 74), L(6, 14)}},
        // 1/x from column -2: -10, -20, the pole at 0, 20, 10. The pen goes into the pole at
        // column -1 from column -2's height instead of the line from there.
        {"1/x",
         1,
         {-2, 3, 0.5, 10.0},
         {M(-2, 10), L(-2, 10), M(-1, 10), L(-1, kTop), M(1, -20), L(1, kBottom)}},
        // Without bExtPaint the line from column -2 is drawn, and no point beside it.
        {"1/x", 0, {-2, 3, 0.5, 10.0}, {M(-2, 10), L(-1, 20), M(1, -20), L(1, -20)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        Formula(c.formula);
        bExtPaint = c.ext;
        EXPECT_CALLS(Plot(c.args), c.calls);
    }
}

// (1/x) * x at 1 per column, 10 pixels: 10 everywhere but at 0, a pole. The pole is
// followed by a flat stretch, so the line is drawn from column 0 at the height of its
// right neighbour.
TEST_F(FunctionPlot, PoleFollowedByAFlatStretch) {
    Formula("1/x*x");
    bExtPaint = 1;
    EXPECT_CALLS(Plot({-2, 4, 1.0, 10.0}),
                 {M(-2, -10), L(-1, -10), M(0, -10), L(1, -10), M(1, -10), L(2, -10)});
}

// A scaled value beyond +-32767 is a gap, and the plot goes on. 1000x at 10 pixels gives
// 0, 10000, 20000, 30000 for columns 0 to 3, then 40000 and more: the curve is drawn up
// to column 3, and the six columns from 4 on are reported as out of range.
TEST_F(FunctionPlot, ScaledValueBeyondTheRangeIsAGap) {
    Formula("1000x");
    ov_plot_report report{};
    canvas.clear();
    ov_CalcFunctionReport(var.data(), kYMax, 0, 10, 1.0, 10.0, konst.data(), &report);
    EXPECT_CALLS(canvas.calls(),
                 {M(0, 0), L(1, -10000), M(1, -10000), L(2, -20000), M(2, -20000), L(3, -30000)});
    EXPECT_EQ(report.nRange, 6);
    EXPECT_EQ(report.nInvalid, 0);
    EXPECT_EQ(report.nJump, 0);
}

// x^2 at 1 per column, 10000 pixels: 90000 and 40000 beyond the range at columns -3 and
// -2, then 10000, 0, 10000 and again beyond at 2 and 3. The curve comes down out of the
// range and goes up into it: without bExtPaint column -1 is a point first, and the curve
// ends at column 1; with it a pole line stands at column -1 from its own height, falling
// out of the pole, and at column 1 from column 0's height instead of the line to it,
// rising into the pole.
TEST_F(FunctionPlot, CurveLeavesTheRangeAndComesBack) {
    Formula("x^2");
    EXPECT_CALLS(Plot({-3, 4, 1.0, 10000.0}),
                 {M(-1, -10000), L(-1, -10000), M(-1, -10000), L(0, 0), M(0, 0), L(1, -10000)});
    bExtPaint = 1;
    EXPECT_CALLS(Plot({-3, 4, 1.0, 10000.0}),
                 {M(-1, -10000), L(-1, kBottom), M(-1, -10000), L(0, 0), M(1, 0), L(1, kBottom)});
}

TEST_F(FunctionPlot, RangeBoundsAreInclusive) {
    const struct {
        const char* formula;
        Calls calls;
    } cases[] = {
        {"32767", {M(0, -32767), L(1, -32767)}},
        {"-32767", {M(0, 32767), L(1, 32767)}},
        {"32767.5", {}},
        {"-32768", {}}, // it would fit 16 bits, but the bound is 32767
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        Formula(c.formula);
        EXPECT_CALLS(Plot({0, 3, 1.0, 1.0}), c.calls);
    }
}

// The priming columns keep to the range as well. 40000 - 20000x gives 40000 (a gap),
// 20000, 0: column 1 starts with a point after the gap.
TEST_F(FunctionPlot, PrimingValuesBeyondTheRangeAreGaps) {
    Formula("40000-20000x");
    EXPECT_CALLS(Plot({0, 3, 1.0, 1.0}), {M(1, -20000), L(1, -20000)});
    Formula("20000x-40000");
    EXPECT_CALLS(Plot({0, 3, 1.0, 1.0}), {M(1, 20000), L(1, 20000)});
}

// A value that is not a number is a gap. (x * 1E200 * 1E200) * 0 is inf * 0 except at
// x = 0, where it is 0: only column 0 is drawn, as a point.
TEST_F(FunctionPlot, NotANumberIsAGap) {
    Formula("x*1E200*1E200*0");
    EXPECT_CALLS(Plot({-2, 3, 1.0, 1.0}), {M(0, 0), L(0, 0)});
}

// tan at 0.5 per column, 100 pixels: 0, 54, 155, 1410, -218, -74, -14, 37. Columns 3
// and 4 lie on either side of pi/2, 1628 pixels apart, more than nXEnd = 8: no line
// joins them, column 4 is never drawn, and column 5 starts with a vertical line to the
// top end (values rising), also without bExtPaint; then 5 is joined to 6.
TEST_F(FunctionPlot, TangentAcrossItsPole) {
    Formula("tan x");
    for (int16_t ext : {0, 1}) {
        bExtPaint = ext;
        EXPECT_CALLS(Plot({0, 8, 0.5, 100.0}),
                     {M(0, 0), L(1, -54), M(1, -54), L(2, -155), M(2, -155), L(3, -1410), M(5, 74),
                      L(5, kTop), M(5, 74), L(6, 14)});
    }
}

// ln x at 0.5 per column, 10 pixels: gaps at and left of 0 (a pole each), then -6, 0, 4,
// 6 for columns 1 to 4.
TEST_F(FunctionPlot, LogarithmLeftOfZero) {
    Formula("ln x");
    bExtPaint = 1;
    EXPECT_CALLS(Plot({-3, 5, 0.5, 10.0}),
                 {M(1, 6), L(1, kTop), M(1, 6), L(2, 0), M(2, 0), L(3, -4)});
    bExtPaint = 0;
    EXPECT_CALLS(Plot({-3, 5, 0.5, 10.0}), {M(1, 6), L(1, 6), M(1, 6), L(2, 0), M(2, 0), L(3, -4)});
}

// arcosh x at 0.5 per column, 10 pixels: gaps at 0 and 0.5, then 0 at x = 1 exactly, 9,
// 13, 15; from column 2 on, the priming takes x = 1 through the evaluator, which
// defines it too.
TEST_F(FunctionPlot, ArcoshAtOne) {
    Formula("arcosh x");
    EXPECT_CALLS(Plot({0, 6, 0.5, 10.0}),
                 {M(2, 0), L(2, 0), M(2, 0), L(3, -9), M(3, -9), L(4, -13)});
    EXPECT_CALLS(Plot({2, 6, 0.5, 10.0}), {M(2, 0), L(3, -9), M(3, -9), L(4, -13)});
    EXPECT_EQ(Eval(1.0), 0.0);
    EXPECT_EQ(bDomain, 0);
}

// arcoth at 1 per column, 100 pixels: -20, -25, -34, -54 for columns -5 to -2, poles
// from -1 to 1, 54 at 2, 34 at 3; alike for an x record and a value record (the
// bracket). Pole lines run from column -2 down into the pole at -1 (the curve falls) and
// from column 2 up out of the one at 1.
TEST_F(FunctionPlot, ArcothOnBothSides) {
    bExtPaint = 1;
    for (const char* typed : {"arcoth(x)", "arcoth x"}) {
        SCOPED_TRACE(typed);
        Formula(typed);
        EXPECT_CALLS(Plot({-5, 4, 1.0, 100.0}), {M(-5, 20), L(-4, 25), M(-4, 25), L(-3, 34),
                                                 M(-2, 34), L(-2, kTop), M(2, -54), L(2, kBottom)});
    }
}

// artanh at -0.5 per column (view x = -k), 100 pixels: 54 at column -1 (x = 0.5), 0,
// -54, then poles from x = -1 on: the curve falls into the pole at view x -1. The test
// refuses -1 itself, so no math error is reported; alike for x and value records.
TEST_F(FunctionPlot, ArtanhAtMinusOneWithFallingColumns) {
    bExtPaint = 1;
    for (const char* typed : {"artanh(x)", "artanh x"}) {
        SCOPED_TRACE(typed);
        Formula(typed);
        const std::string out = CaptureOutput([&] {
            EXPECT_CALLS(Plot({-1, 4, -0.5, 100.0}), {M(1, -54), L(0, 0), M(-1, 0), L(-1, kTop)});
        });
        EXPECT_EQ(out, "");
        EXPECT_EQ(bDomainGLOBAL, 0);
    }
}

// A math error makes its column a gap, as ov_CalcX reports the point undefined. sinh at
// 400 per column, 1e-170 pixels: 0, 2610 (sinh 400 = 2.61e173), then sinh 800 and 1200
// overflow: gaps, so the curve ends at column 1.
TEST_F(FunctionPlot, MathErrorInTheLoopIsAGap) {
    Formula("sinh x");
    const std::string out = CaptureOutput([&] {
        EXPECT_CALLS(Plot({0, 4, 400.0, 1e-170}), {M(0, 0), L(1, -2610)});
    });
    EXPECT_NE(out.find("OVERFLOW:sinh"), std::string::npos) << out;
    EXPECT_EQ(bDomainGLOBAL, 0) << "cleared after every column";
}

// In the priming columns too, each with its own errors only: sinh x at 400 per column
// from column -2 overflows at -800 (column -2), not at -400 (column -1), which starts the
// curve with a point after the gap: -2610, 0, 2610, then the overflow at 800.
TEST_F(FunctionPlot, MathErrorInAPrimingColumnIsItsOwn) {
    Formula("sinh x");
    CaptureOutput([&] {
        EXPECT_CALLS(Plot({-2, 3, 400.0, 1e-170}),
                     {M(-1, 2610), L(-1, 2610), M(-1, 2610), L(0, 0), M(0, 0), L(1, -2610)});
    });
}

// bDomainGLOBAL is cleared at the start, before each priming column and after every
// column of the loop: a call that only primes leaves what its last priming raised.
TEST_F(FunctionPlot, GlobalDomainFlagAfterAPlot) {
    const struct {
        const char* formula;
        PlotArgs args;
        int16_t after;
    } cases[] = {
        {"sinh x", {1, 3, 800.0, 1.0}, 1},               // primes at 800: overflow
        {"sinh x", {-1, 3, 400.0, 1e-170}, 0},           // overflow in the loop at 800
        {"sinh x+x*1E300*1E300", {0, 9, 800.0, 1.0}, 0}, // overflow, then infinity
        {"x", {0, 3, 1.0, 1.0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        Formula(c.formula);
        bDomainGLOBAL = 1;
        CaptureOutput([&] { Plot(c.args); });
        EXPECT_EQ(bDomainGLOBAL, c.after);
    }
}

// Unsorted, a bracket's members combine into it after it was read: the plotters' loop then
// puts the structure back to rest after each column, and each column computes what the
// evaluator computes for that order (here the bracket still 0.0 when read: y = 0 * 2).
TEST_F(FunctionPlot, AnUnsortedStructureIsLeftAtRest) {
    Numbers({2.0});
    ASSERT_EQ(Build("+(x+x)*z001"), 0);
    bool bLate = false;
    for (int i = 0; i < Elements(); ++i)
        bLate |= var[i].number != -1 && var[i].to < i;
    ASSERT_TRUE(bLate) << "the builder's order should put members after their bracket";
    for (int16_t i = 0; i < 3; ++i) {
        double y = -1.0;
        int16_t bDomain = 0, bPaint = 0;
        ov_CalcX(var.data(), i, &y, {&bDomain, &bPaint}, konst.data());
        ASSERT_EQ(y, 0.0);
    }
    EXPECT_CALLS(Plot({0, 4, 1.0, 1.0}), {M(0, 0), L(1, 0), M(1, 0), L(2, 0)});
    EXPECT_CALLS(Derive({0, 4, 1.0, 1.0}), {M(0, 0), L(1, 0), M(1, 0), L(2, 0)});
}

TEST_F(FunctionPlot, NothingIsDrawnWithoutACanvas) {
    Formula("x");
    plat::set_canvas(nullptr);
    ov_CalcFunction(var.data(), kYMax, 0, 5, 1.0, 1.0, konst.data());
    plat::set_canvas(&canvas);
    EXPECT_TRUE(canvas.calls().empty());
    ExpectAtRest();
}

} // namespace
