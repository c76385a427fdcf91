// Both plotters held to their drawing rules by the checker of tests/support/plot_check.h,
// which reads each column through ov_CalcX: random formulas over random frames, formulas
// at the edges of their domains, and call lists broken on purpose, which it must refuse.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/formula_generator.h"
#include "tests/support/plot_check.h"
#include "tests/unit/plot_fixture.h"

namespace {

using ov_test::CheckPlot;
using ov_test::FrameText;
using ov_test::PlotCheck;
using ov_test::PlotCheckCounts;
using ov_test::PlotFrame;

constexpr double kParams[6] = {1.5, -0.7, 2.25, 0.3, 3.1, -2.4};

void Add(PlotCheckCounts& sum, const PlotCheckCounts& c) {
    int PlotCheckCounts::*const fields[] = {
        &PlotCheckCounts::columns,     &PlotCheckCounts::valid,
        &PlotCheckCounts::undefined,   &PlotCheckCounts::notANumber,
        &PlotCheckCounts::outOfRange,  &PlotCheckCounts::poles,
        &PlotCheckCounts::drawn,       &PlotCheckCounts::leftBeforePole,
        &PlotCheckCounts::leftAtJump,  &PlotCheckCounts::firstAlone,
        &PlotCheckCounts::signAtStart, &PlotCheckCounts::points,
        &PlotCheckCounts::lines,       &PlotCheckCounts::poleLines,
        &PlotCheckCounts::bridges,
    };
    for (int PlotCheckCounts::*f : fields)
        sum.*f += c.*f;
}

// A violation with its numbers taken out, so that faults of one kind count together.
std::string Kind(const std::string& violation) {
    std::string k;
    for (char c : violation) {
        const bool bDigit = (c >= '0' && c <= '9') || c == '-';
        if (!bDigit)
            k += c;
        else if (k.empty() || k.back() != '#')
            k += '#';
    }
    return k;
}

class PlotProperty : public PlotTest {
  protected:
    void SetUp() override {
        PlotTest::SetUp();
        for (int k = 0; k < 6; ++k)
            parameter[k].value = kParams[k];
    }

    // The plotter's calls for the frame, and the checker's verdict on them.
    PlotCheck Run(bool derivative, const PlotFrame& f) {
        canvas.clear();
        PlotCheck r;
        // The math-error hook prints, in the plotter and in the checker's evaluations.
        CaptureOutput([&] {
            if (derivative)
                ov_DeriveFunction(var.data(), f.nYMax, f.nXStart, f.nXEnd, f.dXStep, f.dYScale,
                                  konst.data());
            else
                ov_CalcFunction(var.data(), f.nYMax, f.nXStart, f.nXEnd, f.dXStep, f.dYScale,
                                konst.data());
            r = CheckPlot(var.data(), konst.data(), derivative, f, canvas.calls());
        });
        bDomainGLOBAL = 0;
        return r;
    }

    // The frame from its first change of sign on, where that leaves columns to draw.
    PlotFrame FromSignChange(bool derivative, PlotFrame f) {
        int16_t k = f.nXEnd;
        CaptureOutput(
            [&] { k = ov_test::FirstSignChange(var.data(), konst.data(), derivative, f); });
        bDomainGLOBAL = 0;
        if (f.nXEnd - k >= 3) f.nXStart = k;
        return f;
    }
};

// Columns around 0 or far from it, steps of either sign from 0.001 to about 3, scales
// from 0.01 to 1e5 (which takes most formulas beyond +-32767), 3 to 200 columns.
PlotFrame RandomFrame(std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int width = 3 + static_cast<int>(rng() % 198);
    int start = -width / 2 + static_cast<int>(rng() % 21) - 10;
    if (rng() % 3 == 0) start = static_cast<int>(rng() % 6001) - 3000;
    const double step = std::pow(10.0, -3.0 + 3.5 * unit(rng)) * (rng() % 4 == 0 ? -1.0 : 1.0);
    const double scale = std::pow(10.0, -2.0 + 7.0 * unit(rng));
    const int16_t nYMax = rng() % 4 == 0 ? static_cast<int16_t>(4096 + rng() % 4000) : kYMax;
    return {nYMax, static_cast<int16_t>(start), static_cast<int16_t>(start + width), step, scale};
}

TEST_F(PlotProperty, RandomFormulasKeepTheDrawingRules) {
    ov_test::FormulaGenerator gen(20240923);
    std::mt19937 rng(977);
    constexpr int kDraws = 1500;
    constexpr std::size_t kShown = 12;
    int plots = 0;
    PlotCheckCounts sum;
    struct Finding {
        std::string text;
        int count = 0;
    };
    std::map<std::string, Finding> byKind; // the shortest formula of each kind
    std::vector<std::string> failures;
    for (int n = 0; n < kDraws; ++n) {
        const std::string typed = gen.Next();
        for (bool optimise : {false, true}) {
            if (!Ready(typed, optimise)) continue;
            for (bool derivative : {false, true}) {
                PlotFrame f = RandomFrame(rng);
                bExtPaint = static_cast<int16_t>(rng() % 2);
                // A slope that changes its sign in the first two columns is rare in random
                // frames: every other derivative starts at one, where it has one.
                if (derivative && rng() % 2 == 0) f = FromSignChange(derivative, f);
                const PlotCheck r = Run(derivative, f);
                ++plots;
                Add(sum, r.counts);
                if (r.violations.empty()) continue;
                const std::string head = "\"" + typed + "\"" + (optimise ? " optimised, " : ", ") +
                                         FrameText(derivative, f) + ": ";
                failures.push_back(head + r.violations[0] + " (" +
                                   std::to_string(r.violations.size()) + " in all)");
                for (const std::string& v : r.violations) {
                    Finding& k = byKind[Kind(v)];
                    ++k.count;
                    if (k.text.empty() || head.size() + v.size() < k.text.size()) k.text = head + v;
                }
            }
        }
    }
    bExtPaint = 0;
    std::stable_sort(
        failures.begin(), failures.end(),
        [](const std::string& l, const std::string& r) { return l.size() < r.size(); });
    for (std::size_t k = 0; k < failures.size() && k < kShown; ++k)
        ADD_FAILURE() << failures[k];
    for (const auto& [kind, finding] : byKind)
        ADD_FAILURE() << finding.count << " x " << kind << "\n  e.g. " << finding.text;
    EXPECT_EQ(failures.size(), 0u) << "plots that break the rules (the " << kShown
                                   << " shortest shown, then one of each kind)";
    // Enough of the plots must reach every case the checker tells apart.
    EXPECT_GT(plots, 3 * kDraws);
    EXPECT_GT(sum.columns, 150 * kDraws);
    EXPECT_GT(sum.drawn, 30 * kDraws);
    EXPECT_GT(sum.undefined, 10 * kDraws);
    EXPECT_GT(sum.outOfRange, 10 * kDraws);
    EXPECT_GT(sum.poles, 5 * kDraws);
    EXPECT_GT(sum.notANumber, 0);
    EXPECT_GT(sum.poleLines, kDraws / 10);
    EXPECT_GT(sum.leftBeforePole, kDraws / 20);
    EXPECT_GT(sum.leftAtJump, kDraws / 20);
    EXPECT_GT(sum.firstAlone, 0); // a first column before a gap or a jump is rare
    EXPECT_GT(sum.signAtStart, kDraws / 50);
    EXPECT_GT(sum.bridges, 0);
    std::printf("%d plots: %d columns, %d valid (%d drawn), %d undefined, %d not a number, %d out "
                "of range, %d poles; left out: %d before a pole, %d at a jump; %d first columns "
                "alone, %d slopes changing sign at the start; %d points, %d lines, %d pole lines, "
                "%d bridges\n",
                plots, sum.columns, sum.valid, sum.drawn, sum.undefined, sum.notANumber,
                sum.outOfRange, sum.poles, sum.leftBeforePole, sum.leftAtJump, sum.firstAlone,
                sum.signAtStart, sum.points, sum.lines, sum.poleLines, sum.bridges);
}

// Formulas chosen for the cases the random ones reach only now and then; each must reach
// the counts it names.
TEST_F(PlotProperty, EdgesOfTheDomains) {
    using C = PlotCheckCounts;
    constexpr double kTwoPi = 6.283185307179586;
    const PlotFrame turns{kYMax, -126, 127, kTwoPi / 126, 100.0}; // -2pi to 2pi
    const PlotFrame aroundZero{kYMax, -20, 21, 0.1, 10.0};
    const PlotFrame toEight{kYMax, 0, 81, 0.1, 100.0};
    const PlotFrame sineTop{kYMax, 6, 13, 0.25, 100.0}; // pi/2 between columns 6 and 7
    const struct {
        const char* typed;
        bool derivative;
        int16_t ext;
        PlotFrame frame;
        std::vector<int C::*> reached;
    } cases[] = {
        // Poles at +-pi/2 and +-3pi/2, where the jump test parts the columns.
        {"tan x", false, 0, turns, {&C::leftAtJump, &C::poleLines}},
        {"tan x", false, 1, turns, {&C::leftAtJump}},
        // The slope across a pole runs out of the range.
        {"tan x", true, 1, turns, {&C::outOfRange, &C::leftBeforePole}},
        {"1/x", false, 1, aroundZero, {&C::undefined, &C::poles, &C::leftBeforePole}},
        {"1/x", false, 0, aroundZero, {&C::undefined}},
        {"1/x", true, 1, aroundZero, {&C::leftAtJump}},
        // The first column, valid before the pole at 0, has no line leaving it: a point.
        {"1/x", false, 0, {kYMax, -1, 4, 1.0, 10.0}, {&C::firstAlone}},
        {"x^-x", false, 0, {kYMax, -6, 6, 0.5, 10.0}, {&C::firstAlone, &C::undefined}},
        {"ln x", false, 1, {kYMax, -10, 30, 0.1, 10.0}, {&C::poles, &C::poleLines}},
        {"ln x", true, 1, {kYMax, -10, 30, 0.1, 10.0}, {&C::poles, &C::undefined}},
        // The slope of the square root at 0 is undefined on the left, steep on the right.
        {"x^0,5", true, 0, {kYMax, -10, 20, 0.1, 10.0}, {&C::undefined}},
        {"x^0,5", true, 1, {kYMax, -10, 60, 0.001, 10000.0}, {&C::undefined, &C::outOfRange}},
        // The slope changes its sign between the first two columns: 7 and -17 lie further
        // apart than nXEnd = 13, a jump, so the first column stands alone; 3 and -21 do
        // not (nXEnd = 29), and a line joins them.
        {"sin x", true, 0, sineTop, {&C::signAtStart, &C::leftAtJump, &C::firstAlone}},
        {"cos x", true, 0, {kYMax, 25, 29, 0.25, 100.0}, {&C::signAtStart}},
        // sinh overflows beyond 710: a math error, in the first columns and in the last.
        {"sinh x", false, 0, {kYMax, -40, 41, 20.0, 1e-302}, {&C::undefined}},
        {"sinh x", true, 1, {kYMax, -40, 41, 20.0, 1e-302}, {&C::undefined}},
        // 5.96^400 overflows as well.
        {"x^400", false, 0, {kYMax, -70, 10, 0.1, 1e-305}, {&C::undefined}},
        {"x^400", true, 1, {kYMax, -70, 10, 0.1, 1e-305}, {&C::undefined}},
        // Defined outside [3, 5], with poles at both edges.
        {"arcoth(x-4)", false, 1, toEight, {&C::undefined, &C::poles, &C::poleLines}},
        {"arcoth(x-4)", true, 1, toEight, {&C::undefined, &C::poles}},
        {"arcoth x", false, 1, {kYMax, -30, 31, 0.1, 100.0}, {&C::undefined, &C::poles}},
        {"artanh(x)", false, 1, {kYMax, -15, 16, 0.1, 100.0}, {&C::undefined, &C::poles}},
        {"arcosh x", true, 0, {kYMax, -5, 30, 0.1, 10.0}, {&C::undefined}},
        // 1000x leaves the range at x = 3.28; with bExtPaint a pole line leads toward it.
        {"1000x", false, 1, {kYMax, 0, 10, 1.0, 10.0}, {&C::outOfRange, &C::leftBeforePole}},
        {"1000x", false, 0, {kYMax, -8, 10, 1.0, 10.0}, {&C::outOfRange}},
        // A stretch of poles, also from the first column on, followed by a flat stretch:
        // the curve starts at its first valid column.
        {"0*ln x+1", false, 1, {kYMax, -3, 4, 0.5, 10.0}, {&C::poles}},
        {"0*ln x+1", false, 1, {kYMax, 0, 4, 0.5, 10.0}, {&C::poles}},
        // A lone pole in a flat stretch is bridged at its neighbour's height.
        {"1/x*x", false, 1, {kYMax, -2, 4, 1.0, 10.0}, {&C::bridges}},
        // inf * 0 is not a number: undefined. The slope between two infinite samples of
        // one sign, inf - inf, is not a number either, though both samples are defined:
        // (x + |x|) * 10^400 is 0 left of 0 and inf right of it.
        {"x*1E200*1E200*0", false, 0, {kYMax, -2, 3, 1.0, 1.0}, {&C::undefined}},
        {"(x+|x|)*1E200*1E200", true, 0, {kYMax, -2, 3, 1.0, 1.0}, {&C::notANumber}},
        // A jump of a finite step, which the jump test takes for a pole.
        {"(9+x)sgn(x-0,5)", false, 0, {kYMax, -5, 6, 1.0, 10.0}, {&C::leftAtJump}},
        // Falling columns, drawn at view x = -k.
        {"1/x", false, 1, {kYMax, -20, 21, -0.1, 10.0}, {&C::leftBeforePole, &C::poleLines}},
    };
    for (const auto& c : cases) {
        bExtPaint = c.ext;
        const std::string name =
            std::string("\"") + c.typed + "\", " + FrameText(c.derivative, c.frame);
        SCOPED_TRACE(name);
        Formula(c.typed);
        const PlotCheck r = Run(c.derivative, c.frame);
        for (std::size_t k = 0; k < r.violations.size() && k < 6; ++k)
            ADD_FAILURE() << r.violations[k];
        EXPECT_EQ(r.violations.size(), 0u) << CallText(canvas.calls());
        EXPECT_GT(r.counts.drawn, 0);
        for (int C::*count : c.reached)
            EXPECT_GT(r.counts.*count, 0) << "a case this formula is here for is not reached";
    }
}

// Call lists worked out by hand from the drawing rules (as in plot_function_test.cpp),
// then broken in one place each: the checker must take the first and refuse the others.
TEST_F(PlotProperty, CheckerRefusesBrokenDrawings) {
    struct Drawing {
        const char* typed;
        bool derivative;
        PlotFrame frame;
        Calls calls;
    };
    // 1/x: -10, -13, -20, -40, gap, 40, 20, 13 (bExtPaint set).
    const Drawing reciprocal = {"1/x",
                                false,
                                {kYMax, -4, 4, 0.25, 10.0},
                                {M(-4, 10), L(-3, 13), M(-3, 13), L(-2, 20), M(-1, 20), L(-1, kTop),
                                 M(1, -40), L(1, kBottom), M(1, -40), L(2, -20)}};
    // tan x: 0, 54, 155, 1410, -218, -74, -14, 37.
    const Drawing tangent = {"tan x",
                             false,
                             {kYMax, 0, 8, 0.5, 100.0},
                             {M(0, 0), L(1, -54), M(1, -54), L(2, -155), M(2, -155), L(3, -1410),
                              M(5, 74), L(5, kTop), M(5, 74), L(6, 14)}};
    const Drawing flat = {"2(x+1)", true, {kYMax, -3, 10, 0.0, 1.0}, {}};
    // 1/x from column -1: -10, pole, 10, 5. The first column is a point, with no line to
    // the pole; column 1 starts out of the pole.
    const Drawing lone = {"1/x",
                          false,
                          {kYMax, -1, 4, 1.0, 10.0},
                          {M(-1, 10), L(-1, 10), M(1, -10), L(1, kBottom), M(1, -10), L(2, -5)}};
    // The slope of cos from column 25: 3, -21, -44 (plot_derive_test.cpp), joined.
    const Drawing cosine = {
        "cos x", true, {kYMax, 25, 29, 0.25, 100.0}, {M(25, -3), L(26, 21), M(26, 21), L(27, 44)}};
    // The slope of the square root from column 0, whose left sample is undefined: 23, 15.
    const Drawing root = {
        "x^0,5", true, {kYMax, 0, 4, 0.002, 2.0}, {M(1, -23), L(1, -23), M(1, -23), L(2, -15)}};
    // Replaces count calls from at by the ones given.
    struct Edit {
        std::size_t at;
        std::size_t count;
        Calls insert;
    };
    const struct {
        const Drawing* drawing;
        Edit edit;
        const char* refusal; // text the violations must hold; nullptr: there are none
    } cases[] = {
        {&reciprocal, {0, 0, {}}, nullptr},
        {&tangent, {0, 0, {}}, nullptr},
        {&reciprocal, {8, 2, {}}, "column 2 (view 2,-20) is valid but not drawn"},
        {&reciprocal, {1, 1, {L(-3, 14)}}, "the curve is at 13"},
        {&reciprocal, {10, 0, {M(0, 0), L(0, 0)}}, "the column is a gap (undefined)"},
        {&reciprocal, {2, 2, {M(-3, 13), L(-1, 40)}}, "not to the next column"},
        {&reciprocal, {5, 1, {L(-1, kBottom)}}, "runs to -904, the curve to 904"},
        {&reciprocal, {5, 1, {L(-1, 100)}}, "does not end at a pole end"},
        {&reciprocal, {10, 0, {M(-3, 13), L(-3, kTop)}}, "no pole"},
        {&reciprocal, {10, 0, {M(2, -20)}}, "stands alone"},
        {&reciprocal, {10, 0, {M(2, -20), L(3, -13)}}, "outside the drawn columns"},
        {&reciprocal, {2, 0, {M(-3, 13), L(-3, 13)}}, "follows no gap"},
        {&reciprocal, {4, 2, {M(-1, 40), L(0, 40)}}, "a gap (undefined)"},
        {&tangent, {6, 0, {M(3, -1410), L(4, 218)}}, "across a jump"},
        {&flat, {0, 0, {M(0, -2), L(0, -2)}}, "dXStep 0"},
        {&lone, {0, 0, {}}, nullptr},
        {&lone, {0, 2, {}}, "column -1 (view -1,10) is valid but not drawn"},
        {&reciprocal, {0, 0, {M(-4, 10), L(-4, 10)}}, "a point and the start of a line"},
        {&cosine, {0, 0, {}}, nullptr},
        // Both first columns left out, as a sign test on them would.
        {&cosine, {0, 4, {M(27, 44), L(27, 44)}}, "column 25 (view 25,-3) is valid but not drawn"},
        {&root, {0, 0, {}}, nullptr},
        {&root, {0, 0, {M(0, 0), L(0, 0)}}, "the column is a gap (undefined)"},
    };
    bExtPaint = 1;
    for (const auto& c : cases) {
        const Drawing& d = *c.drawing;
        Calls calls = d.calls;
        const auto at = calls.begin() + static_cast<std::ptrdiff_t>(c.edit.at);
        calls.insert(calls.erase(at, at + static_cast<std::ptrdiff_t>(c.edit.count)),
                     c.edit.insert.begin(), c.edit.insert.end());
        SCOPED_TRACE(std::string(d.typed) + ": " + CallText(calls));
        Formula(d.typed);
        PlotCheck r;
        CaptureOutput(
            [&] { r = CheckPlot(var.data(), konst.data(), d.derivative, d.frame, calls); });
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.violations, std::vector<std::string>{});
            continue;
        }
        std::string all;
        for (const std::string& v : r.violations)
            all += v + "\n";
        EXPECT_NE(all.find(c.refusal), std::string::npos) << all;
    }
}

} // namespace
