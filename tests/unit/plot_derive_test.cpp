// The derivative plotter ov_DeriveFunction. Column i takes (S(i) - S(i-1)) / dXStep *
// dYScale from the samples S(k) = f((k + 0.5) * dXStep); the call lists are worked out
// by hand from the drawing rules and these quotients, which the comments give.
#include <cmath>
#include <cstdlib>
#include <string>

#include "calc/ov_calc_plot.h"
#include "tests/unit/plot_fixture.h"

namespace {

using DerivePlot = PlotTest;

// x^2 at 0.25 per column, 10 pixels: the central difference of a square is exact, Y is
// 2 * i * 0.25 * 10 = 5i: -15, -10, -5, 0, 5, 10, 15 for columns -3 to 3.
TEST_F(DerivePlot, SquareGivesAStraightLineThroughTheOrigin) {
    Formula("x^2");
    EXPECT_CALLS(Derive({-3, 4, 0.25, 10.0}), {M(-3, 15), L(-2, 10), M(-2, 10), L(-1, 5), M(-1, 5),
                                               L(0, 0), M(0, 0), L(1, -5), M(1, -5), L(2, -10)});
}

// sin at 0.25 per column, 100 pixels, from column 6: the maximum pi/2 lies between
// columns 6 (x = 1.5) and 7, whose slopes are 7 and -17. The first two columns keep the
// jump test like every other (they were once both made gaps at any change of sign): 24
// pixels apart, more than nXEnd = 13, so column 7 becomes a pole, and no line leaves
// column 6, a point. Column 8 (-41) starts with a vertical line to the bottom end (values
// falling) and is joined to 9 (-62), 10 (-79) and 11 (-92).
TEST_F(DerivePlot, SineWithASignChangeBetweenThePrimingColumns) {
    Formula("sin x");
    EXPECT_CALLS(Derive({6, 13, 0.25, 100.0}),
                 {M(6, -7), L(6, -7), M(8, 41), L(8, kBottom), M(8, 41), L(9, 62), M(9, 62),
                  L(10, 79), M(10, 79), L(11, 92)});
}

// cos at 0.25 per column, 100 pixels, from column 25: its maximum 2pi = 6.283 lies
// between columns 25 (x = 6.25) and 26. Their slopes, (cos 6.375 - cos 6.125) * 400 = 3.3
// and (cos 6.625 - cos 6.375) * 400 = -21.5, change sign but lie 24 pixels apart, within
// nXEnd = 29: joined like any two columns, then on to 27 (-44.9).
TEST_F(DerivePlot, CosineWithASignChangeBetweenThePrimingColumns) {
    Formula("cos x");
    EXPECT_CALLS(Derive({25, 29, 0.25, 100.0}), {M(25, -3), L(26, 21), M(26, 21), L(27, 44)});
}

// 1/x at 0.5 per column: no sample lies at 0. With 10 pixels the quotients of columns -3
// to 3 are -4, -10, -53, 160, -53, -10, -4: column 0 spans the pole, the jump test makes
// it a pole, and column 1 starts with a vertical line (rising to column 2).
TEST_F(DerivePlot, ReciprocalSpansItsPole) {
    Formula("1/x");
    EXPECT_CALLS(Derive({-3, 4, 0.5, 10.0}), {M(-3, 4), L(-2, 10), M(-2, 10), L(-1, 53), M(1, 53),
                                              L(1, kTop), M(1, 53), L(2, 10)});
    // With 2900 pixels: -1325, -3093, -15466, then 46400 at column 0 beyond the range, a
    // gap, and -15466, -3093 after it. Without bExtPaint the curve ends at -1 and starts
    // again with a point at 1; with it pole lines lead off the picture on both sides.
    EXPECT_CALLS(Derive({-3, 4, 0.5, 2900.0}), {M(-3, 1325), L(-2, 3093), M(-2, 3093), L(-1, 15466),
                                                M(1, 15466), L(1, 15466), M(1, 15466), L(2, 3093)});
    bExtPaint = 1;
    EXPECT_CALLS(Derive({-3, 4, 0.5, 2900.0}), {M(-3, 1325), L(-2, 3093), M(-1, 3093), L(-1, kTop),
                                                M(1, 15466), L(1, kTop), M(1, 15466), L(2, 3093)});
}

// arcosh x + 5 at 1 per column, 10 pixels, from column 1: the first sample, at 0.5,
// fails, so column 1 is a gap; column 2 is (arcosh 2.5 - arcosh 1.5) * 10 = 6, column 3
// is 3. Column 2 starts with a point.
TEST_F(DerivePlot, FailedPrimingSampleMakesAGap) {
    Formula("arcosh x+5");
    EXPECT_CALLS(Derive({1, 4, 1.0, 10.0}), {M(2, -6), L(2, -6)});
}

// 1/(x - 0.25) at 0.5 per column, 10 pixels: sample 0 lies at x = 0.25, where the
// division fails at a pole; the columns on both sides of it, 0 and 1, are gaps with it.
// Columns -3 to 3: -3, -6, -20, (gap), (gap), -20, -6. The curve falls into the pole at
// column -1 and rises out of it at column 2.
TEST_F(DerivePlot, FailedSampleMakesBothItsColumnsGaps) {
    Formula("1/(x-0.25)");
    bExtPaint = 1;
    EXPECT_CALLS(Derive({-3, 4, 0.5, 10.0}),
                 {M(-3, 3), L(-2, 6), M(-1, 6), L(-1, kTop), M(2, 20), L(2, kTop)});
}

// The square root has no slope where it is undefined: at 0.002 per column and 0.2 pixels,
// the samples left of 0 fail, so the columns up to 0 are gaps; column 1 is
// (sqrt 0.003 - sqrt 0.001) / 0.002 * 0.2 = 2.3, then 1.6, 1.3, 1.1, 1.0, 0.9 for
// columns 2 to 6.
TEST_F(DerivePlot, SquareRootHasNoSlopeLeftOfZero) {
    Formula("x^0,5");
    EXPECT_CALLS(Derive({-8, 8, 0.002, 0.2}),
                 {M(1, -2), L(1, -2), M(1, -2), L(2, -1), M(2, -1), L(3, -1), M(3, -1), L(4, -1),
                  M(4, -1), L(5, -1), M(5, -1), L(6, 0)});
}

// Column 0 of the square root's slope takes sqrt(0.001) - sqrt(-0.001) at 0.002 per
// column: its left sample is undefined, so it is a gap, as the first column, the second
// or one of the loop; with 2 pixels column 1 is (sqrt 0.003 - sqrt 0.001) / 0.002 * 2 =
// 23.1, a point after the gap, then 15.9 and 13.0. Alike on every way the columns are
// evaluated: in blocks, by machine code where the plot is wide enough for it (or with it
// switched off), column by column and quietly; nothing is drawn left of column 1.
TEST_F(DerivePlot, SquareRootSlopeBesideItsUndefinedSample) {
    Formula("x^0,5");
    const Calls start = {M(1, -23), L(1, -23), M(1, -23), L(2, -15)};
    for (int16_t nXStart : {0, -1, -5})
        EXPECT_CALLS(Derive({nXStart, 4, 0.002, 2.0}), start);
    // 8000 columns, enough for machine code where the build makes it.
    const PlotArgs wide = {-4000, 4000, 0.002, 2.0};
    auto expectStart = [&](const Calls& calls, const char* way) {
        SCOPED_TRACE(way);
        ASSERT_GE(calls.size(), start.size());
        EXPECT_CALLS(
            Calls(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(start.size())), start);
        for (const plat::PenCall& c : calls)
            ASSERT_GE(c.x, 1) << CallText(calls);
    };
    for (const bool native : {true, false}) {
        if (native)
            unsetenv("ORVIDA_JIT");
        else
            setenv("ORVIDA_JIT", "0", 1);
        for (const int16_t ext : {int16_t{0}, int16_t{1}}) {
            SCOPED_TRACE(std::string(native ? "machine code" : "ORVIDA_JIT=0") + ", bExtPaint " +
                         std::to_string(ext));
            bExtPaint = ext;
            expectStart(Derive(wide), "in blocks");
            canvas.clear();
            cf_DeriveFunctionByColumn(var.data(), kYMax, wide.nXStart, wide.nXEnd, wide.dXStep,
                                      wide.dYScale, konst.data());
            expectStart(canvas.calls(), "column by column");
            canvas.clear();
            const ov_plot_view view = {kYMax,        wide.nXStart, wide.nXEnd, wide.dXStep,
                                       wide.dYScale, ext,          1};
            ASSERT_EQ(ov_PlotQuiet(var.data(), &view, konst.data(), nullptr, nullptr), 0);
            expectStart(canvas.calls(), "quietly");
        }
    }
    unsetenv("ORVIDA_JIT");
}

// ln x at 0.01 per column, 1 pixel a unit: the slope right of 0 is (ln 0.015 - ln 0.005) /
// 0.01 = 109.9 at column 1, then 51, 33; no quotient is taken against a failed sample.
// The samples left of 0 fail at a pole, so a pole line leads up from column 1.
TEST_F(DerivePlot, LogarithmSlopeRightOfZero) {
    Formula("ln x");
    bExtPaint = 1;
    EXPECT_CALLS(Derive({-3, 5, 0.01, 1.0}),
                 {M(1, -109), L(1, kBottom), M(1, -109), L(2, -51), M(2, -51), L(3, -33)});
}

TEST_F(DerivePlot, ZeroStepDrawsNothing) {
    Formula("2(x+1)");
    const auto before = var;
    EXPECT_CALLS(Derive({-3, 10, 0.0, 1.0}), {});
    EXPECT_TRUE(SameRecords(var.data(), before.data(), Elements()));
}

// Negative steps draw at view x = -k, so that view x grows with x: the slope of 3x is
// 3 everywhere, 30 pixels at 10 per unit.
TEST_F(DerivePlot, NegativeStepMirrorsTheColumns) {
    Formula("3x");
    EXPECT_CALLS(Derive({0, 4, -0.5, 10.0}), {M(0, -30), L(-1, -30), M(-1, -30), L(-2, -30)});
}

} // namespace
