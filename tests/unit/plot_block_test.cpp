// The plotters, whose columns are evaluated in blocks, against the same plotters with
// their column-by-column loop: the same pen calls, the same printed math-error lines in
// the same order, and the same bDomainGLOBAL and structure afterwards.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/ov_calc_block.h"
#include "calc/ov_calc_plot.h"
#include "tests/support/capture.h"
#include "tests/support/formula_generator.h"
#include "tests/unit/plot_fixture.h"

namespace {

constexpr double kParams[6] = {1.5, -0.7, 2.25, 0.3, 3.1, -2.4};

using Plotter = ov_plot_report (*)(Vello_data*, int16_t, int16_t, int16_t, double, double,
                                   const double*);

ov_plot_report FunctionInBlocks(Vello_data* s, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                                double dXStep, double dYScale, const double* konst) {
    ov_plot_report r{-1, -1, -1, -1};
    ov_CalcFunctionReport(s, nYMax, nXStart, nXEnd, dXStep, dYScale, konst, &r);
    return r;
}

ov_plot_report DerivativeInBlocks(Vello_data* s, int16_t nYMax, int16_t nXStart, int16_t nXEnd,
                                  double dXStep, double dYScale, const double* konst) {
    ov_plot_report r{-1, -1, -1, -1};
    ov_DeriveFunctionReport(s, nYMax, nXStart, nXEnd, dXStep, dYScale, konst, &r);
    return r;
}

struct PlotterPair {
    const char* name;
    Plotter blocks;
    Plotter columns;
};

constexpr PlotterPair kPlotters[] = {
    {"function", FunctionInBlocks, cf_CalcFunctionByColumn},
    {"derivative", DerivativeInBlocks, cf_DeriveFunctionByColumn},
};

// All that a plot leaves behind.
struct Drawing {
    Calls calls;
    std::string out;
    int16_t global;
    std::vector<Vello_data> records;
    ov_plot_report report;
};

class PlotBlocks : public PlotTest {
  protected:
    Drawing Draw(Plotter plot, const PlotArgs& a) {
        canvas.clear();
        // The plotters clear it at the start; raised, it shows where they do not.
        bDomainGLOBAL = 1;
        Drawing d;
        d.out = CaptureOutput([&] {
            d.report =
                plot(var.data(), kYMax, a.nXStart, a.nXEnd, a.dXStep, a.dYScale, konst.data());
        });
        d.calls = canvas.calls();
        d.global = bDomainGLOBAL;
        d.records.assign(var.begin(), var.begin() + Elements());
        bDomainGLOBAL = 0;
        return d;
    }

    // Both ways of every plotter with either bExtPaint; returns the column loop's drawings.
    std::vector<Drawing> ExpectSame(const PlotArgs& a, const std::string& what) {
        std::vector<Drawing> drawings;
        for (const PlotterPair& p : kPlotters) {
            for (int16_t ext : {0, 1}) {
                bExtPaint = ext;
                const Drawing columns = Draw(p.columns, a);
                const Drawing blocks = Draw(p.blocks, a);
                const std::string where =
                    what + ", " + p.name + ", bExtPaint " + std::to_string(ext) + ", columns " +
                    std::to_string(a.nXStart) + " to " + std::to_string(a.nXEnd) + ", step " +
                    std::to_string(a.dXStep);
                EXPECT_EQ(blocks.calls, columns.calls)
                    << where << "\n  blocks:  " << CallText(blocks.calls)
                    << "\n  columns: " << CallText(columns.calls);
                EXPECT_EQ(blocks.out, columns.out) << where;
                EXPECT_EQ(blocks.global, columns.global) << where;
                EXPECT_TRUE(blocks.report.nRange == columns.report.nRange &&
                            blocks.report.nInvalid == columns.report.nInvalid &&
                            blocks.report.nJump == columns.report.nJump)
                    << where << ": the reports differ";
                EXPECT_TRUE(blocks.records.size() == columns.records.size() &&
                            std::memcmp(blocks.records.data(), columns.records.data(),
                                        blocks.records.size() * sizeof(Vello_data)) == 0)
                    << where << ": the structures differ afterwards";
                drawings.push_back(columns);
            }
        }
        bExtPaint = 0;
        return drawings;
    }
};

// The formulas and ranges of the plotters' own tests, as they are and widened to many
// blocks.
TEST_F(PlotBlocks, SameDrawingsOnThePlotterFixtures) {
    const struct {
        const char* typed;
        bool optimise;
        PlotArgs args;
    } cases[] = {
        {"2(x+1)", false, {0, 2, 1.0, 1.0}},
        {"2(x+1)", false, {-3, 10, 0.0, 1.0}},
        {"1/x", false, {-4, 4, 0.25, 10.0}},
        {"1/x", false, {-3, 4, 0.5, 10.0}},
        {"1/x", false, {-3, 4, 0.5, 2900.0}},
        {"coth x", false, {-3, 4, 0.5, 10.0}},
        {"|x|", false, {-3, 3, 1.0, 2.0}},
        {"x^-2", true, {-3, 4, 0.5, 8.0}},
        {"x^0", false, {-2, 2, 1.0, 10.0}},
        {"1/x*x", false, {-2, 4, 1.0, 10.0}},
        {"1000x", false, {0, 10, 1.0, 10.0}},
        {"32767", false, {0, 3, 1.0, 1.0}},
        {"-32767", false, {0, 3, 1.0, 1.0}},
        {"32767.5", false, {0, 3, 1.0, 1.0}},
        {"-32768", false, {0, 3, 1.0, 1.0}},
        {"40000-20000x", false, {0, 3, 1.0, 1.0}},
        {"20000x-40000", false, {0, 3, 1.0, 1.0}},
        {"x*1E200*1E200*0", false, {-2, 3, 1.0, 1.0}},
        {"tan x", false, {0, 8, 0.5, 100.0}},
        {"ln x", false, {-3, 5, 0.5, 10.0}},
        {"arcosh x", false, {0, 6, 0.5, 10.0}},
        {"arcoth(x)", false, {-5, 4, 1.0, 100.0}},
        {"arcoth x", false, {-5, 4, 1.0, 100.0}},
        {"artanh(x)", false, {-1, 4, -0.5, 100.0}},
        {"artanh x", false, {-1, 4, -0.5, 100.0}},
        {"sinh x", false, {0, 4, 400.0, 1e-170}},
        {"sinh x", false, {1, 3, 800.0, 1.0}},
        {"sinh x", false, {-1, 3, 400.0, 1e-170}},
        {"sinh x+x*1E300*1E300", false, {0, 9, 800.0, 1.0}},
        {"x", false, {0, 3, 1.0, 1.0}},
        {"x^2", false, {-3, 4, 0.25, 10.0}},
        {"sin x", false, {6, 13, 0.25, 100.0}},
        {"arcosh x+5", false, {1, 4, 1.0, 10.0}},
        {"1/(x-0.25)", false, {-3, 4, 0.5, 10.0}},
        {"3x", false, {0, 4, -0.5, 10.0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Ready(c.typed, c.optimise)) << c.typed;
        ExpectSame(c.args, c.typed);
        const PlotArgs wide = {static_cast<int16_t>(c.args.nXStart - 600),
                               static_cast<int16_t>(c.args.nXEnd + 600), c.args.dXStep,
                               c.args.dYScale};
        ExpectSame(wide, c.typed);
    }
}

// 10000x with sinh of 400x beside it, times 0: from column 2 on sinh overflows, so every
// column from there is a gap and prints its line, in column order in both ways; the
// values beyond the range from column 4 on do not matter then. bDomainGLOBAL is cleared
// after the last column.
TEST_F(PlotBlocks, MathErrorLinesOfEveryColumnToTheEnd) {
    ASSERT_TRUE(Ready("x*10000+0*sinh(x*400)", false));
    const std::vector<Drawing> d = ExpectSame({0, 100, 1.0, 1.0}, "math errors to the end");
    std::string lines;
    for (int k = 2; k < 100; ++k) {
        char line[80];
        std::snprintf(line, sizeof line, "OVERFLOW:sinh  arg1:%e  arg2:%e\n", 400.0 * k, 0.0);
        lines += line;
    }
    for (const Drawing& columns : {d[0], d[1]}) {
        EXPECT_EQ(columns.calls, Calls({M(0, 0), L(1, -10000)}));
        EXPECT_EQ(columns.out, lines);
        EXPECT_EQ(columns.global, 0);
        EXPECT_EQ(columns.report.nRange, 0) << "a gap already";
    }
}

// Two functions that overflow in the same columns print column by column: sinh, cosh,
// sinh, cosh, not both sinh first.
TEST_F(PlotBlocks, MathErrorLinesInColumnOrder) {
    ASSERT_TRUE(Ready("0*sinh(x*400)+0*cosh(x*400)", false));
    const std::vector<Drawing> d = ExpectSame({0, 4, 1.0, 1.0}, "two reports a column");
    std::string expected;
    for (const char* arg : {"8.000000e+02", "1.200000e+03"})
        for (const char* name : {"sinh", "cosh"})
            expected += std::string("OVERFLOW:") + name + "  arg1:" + arg + "  arg2:0.000000e+00\n";
    EXPECT_EQ(d[0].out, expected);
    EXPECT_EQ(d[0].global, 0) << "cleared after the last column";
}

// A first record that is an x record whose function fails keeps what the column before
// left in the holder, in both ways alike; the column is a gap, so its value is not drawn.
// cot x + 1000 at 20 pixels a unit: 20005, 19982, 20140, 20009, 19987 for columns -5 to
// -1, a pole at 0 (tan 0 is 0), 20012, 19990, 19859, 20017 for columns 1 to 4.
TEST_F(PlotBlocks, HolderCarriedIntoTheNextColumn) {
    ASSERT_TRUE(Ready("cot x+1000", false));
    ASSERT_EQ(var[0].xf, 1);
    ASSERT_EQ(var[0].of, kOfCot);
    const std::vector<Drawing> d = ExpectSame({-5, 5, 1.0, 20.0}, "cot x+1000");
    EXPECT_EQ(d[0].calls,
              Calls({M(-5, -20005), L(-4, -19982), M(-4, -19982), L(-3, -20140), M(-3, -20140),
                     L(-2, -20009), M(-2, -20009), L(-1, -19987), M(1, -20012), L(1, -20012),
                     M(1, -20012), L(2, -19990), M(2, -19990), L(3, -19859)}))
        << CallText(d[0].calls);
    ExpectSame({-300, 300, 1.0, 20.0}, "cot x+1000");
}

// The same with a function code that has no function, which calls no math library: the
// holder keeps what the last column left in every column, 1000 but in the first column of
// the loop, so that each later column is 2000, beyond the range at 20 pixels a unit: gaps
// from column -2 on. The priming columns start from 0.0 (ov_CalcX), and so does the first
// column of the loop.
TEST_F(PlotBlocks, HolderCarriedByACodeWithoutFunction) {
    ASSERT_TRUE(Ready("x+1000", false));
    ASSERT_EQ(var[0].xf, 1);
    var[0].of = 99;
    ASSERT_EQ(FunctionName(99), nullptr);
    const std::vector<Drawing> d = ExpectSame({-5, 5, 1.0, 20.0}, "code 99");
    EXPECT_EQ(d[0].calls, Calls({M(-5, -20000), L(-4, -20000), M(-4, -20000), L(-3, -20000)}));
    EXPECT_EQ(d[0].report.nRange, 7);
}

// Random formulas over random ranges, steps and scales, unoptimised and optimised.
TEST_F(PlotBlocks, SameDrawingsOnRandomFormulas) {
    ov_test::FormulaGenerator gen(4242);
    std::mt19937 rng(17);
    for (int k = 0; k < kParameterCount; ++k)
        parameter[k].value = kParams[k];
    std::uniform_real_distribution<double> exponent(-3.0, 1.5), scale(-2.0, 3.0);
    constexpr int kDraws = 700;
    int structures = 0, blockwise = 0, printing = 0, drawn = 0;
    for (int draw = 0; draw < kDraws && !HasFailure(); ++draw) {
        const std::string typed = gen.Next();
        for (bool optimise : {false, true}) {
            if (!Ready(typed, optimise)) continue;
            ++structures;
            ovp_Program p;
            if (cb_Compile(var.data(), p)) ++blockwise;
            const int start = static_cast<int>(rng() % 800) - 600;
            const int width = static_cast<int>(rng() % 700);
            double step = std::pow(10.0, exponent(rng));
            if (rng() % 4 == 0) step = 0.25 * static_cast<double>(1 + rng() % 8);
            if (rng() % 3 == 0) step = -step;
            const PlotArgs args = {static_cast<int16_t>(start), static_cast<int16_t>(start + width),
                                   step, std::pow(10.0, scale(rng))};
            const std::vector<Drawing> d =
                ExpectSame(args, "\"" + typed + "\"" + (optimise ? " optimised" : ""));
            if (!d[0].out.empty()) ++printing;
            if (!d[0].calls.empty()) ++drawn;
        }
    }
    EXPECT_GT(structures, 3 * kDraws / 2);
    EXPECT_GT(blockwise, structures * 99 / 100);
    EXPECT_GT(printing, structures / 20);
    EXPECT_GT(drawn, structures / 2);
    std::printf("%d structures, %d block by block, %d printing math errors, %d drawing\n",
                structures, blockwise, printing, drawn);
}

} // namespace
