// The derivative plotter ov_DeriveFunction. Column i takes (S(i) - S(i-1)) / dXStep *
// dYScale from the samples S(k) = f((k + 0.5) * dXStep); the call lists are worked out
// by hand from the drawing rules and these quotients, which the comments give.
#include <cmath>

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
// columns 6 (x = 1.5) and 7, whose slopes are 7 and -17, so both become gaps. Column 8
// (-41) is not drawn, and rule 1 resets the previous sample, so column 9 is
// sin(2.375) / 0.25 * 100 = 277 instead of about -62. Column 8 is then a point, and the
// jump from -41 to 277 (more than nXEnd = 13) makes column 9 a pole: a vertical line at
// column 10 (-79) falling to the bottom end (column 11 is -92), then 10 joined to 11.
TEST_F(DerivePlot, SineWithASignChangeBetweenThePrimingColumns) {
    Formula("sin x");
    EXPECT_CALLS(Derive({6, 13, 0.25, 100.0}),
                 {M(8, 41), L(8, 41), M(10, 79), L(10, kBottom), M(10, 79), L(11, 92)});
}

// 1/x at 0.5 per column: no sample lies at 0. With 10 pixels the quotients of columns -3
// to 3 are -4, -10, -53, 160, -53, -10, -4: column 0 spans the pole, the jump test makes
// it a pole, and column 1 starts with a vertical line (rising to column 2).
TEST_F(DerivePlot, ReciprocalSpansItsPole) {
    Formula("1/x");
    EXPECT_CALLS(Derive({-3, 4, 0.5, 10.0}), {M(-3, 4), L(-2, 10), M(-2, 10), L(-1, 53), M(1, 53),
                                              L(1, kTop), M(1, 53), L(2, 10)});
    // With 2900 pixels: -1325, -3093, -15466, then 46400 at column 0 ends the plot.
    EXPECT_CALLS(Derive({-3, 4, 0.5, 2900.0}), {M(-3, 1325), L(-2, 3093)});
}

// arcosh x + 5 at 1 per column, 10 pixels, from column 1: the first sample, at 0.5,
// fails (the evaluator gives 5 there) and counts as 0.0, its flag lost: column 1 is
// (arcosh 1.5 + 5 - 0) * 10 = 59, column 2 (arcosh 2.5 - arcosh 1.5) * 10 = 6, column 3
// is 3.
TEST_F(DerivePlot, FailedFirstPrimingSampleCountsAsZero) {
    Formula("arcosh x+5");
    EXPECT_CALLS(Derive({1, 4, 1.0, 10.0}), {M(1, -59), L(2, -6)});
}

// 1/(x - 0.25) at 0.5 per column, 10 pixels: sample 0 lies at x = 0.25, where the
// division fails and leaves the numerator 1 as the sample; column 0 is a pole. Column 1
// takes that sample unchanged: (2 - 1) / 0.5 * 10 = 20 (with 0.0 it would be 40).
// Columns -3 to 3: -3, -6, -20, (gap), 20, -20, -6.
TEST_F(DerivePlot, FailedSampleIsTakenAsItIs) {
    Formula("1/(x-0.25)");
    bExtPaint = 1;
    EXPECT_CALLS(Derive({-3, 4, 0.5, 10.0}),
                 {M(-3, 3), L(-2, 6), M(-1, 6), L(-1, kTop), M(1, -20), L(1, kBottom)});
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
