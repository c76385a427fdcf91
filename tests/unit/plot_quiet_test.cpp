// The quiet plotters against the plotters of the C interface: the same pen calls and
// report with the paint switch of the call, the structure untouched, nothing printed,
// bDomainGLOBAL as it was, the math errors counted; and plots on several threads at once,
// each on its own canvas.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "calc/ov_calc.h"
#include "platform/ov_alloc.h"
#include "tests/support/capture.h"
#include "tests/support/formula_generator.h"
#include "tests/unit/plot_fixture.h"

namespace {

// One plot's result: the pen calls recorded on the canvas and the report filled in beside them, so
// that two plots can be compared whole.
struct Drawn {
    Calls calls;
    ov_plot_report report;
};

class QuietPlot : public PlotTest {
  protected:
    // What the C interface's plotter draws, with bExtPaint at ext.
    Drawn Loud(const PlotArgs& a, int16_t ext, bool derive) {
        // The fixture's canvas is shared by every plot of a test, so the calls of an earlier plot
        // would otherwise be counted with this one.
        canvas.clear();
        bExtPaint = ext;
        Drawn d{};
        CaptureOutput([&] {
            if (derive)
                ov_DeriveFunctionReport(var.data(), kYMax, a.nXStart, a.nXEnd, a.dXStep, a.dYScale,
                                        konst.data(), &d.report);
            else
                ov_CalcFunctionReport(var.data(), kYMax, a.nXStart, a.nXEnd, a.dXStep, a.dYScale,
                                      konst.data(), &d.report);
        });
        // Both globals go back to 0, so that nothing set here or left behind by the plotter
        // reaches the next plot.
        bExtPaint = 0;
        bDomainGLOBAL = 0;
        d.calls = canvas.calls();
        return d;
    }

    static ov_plot_view View(const PlotArgs& a, int16_t ext, bool derive) {
        return {
            kYMax, a.nXStart, a.nXEnd, a.dXStep, a.dYScale, ext, derive ? int16_t{1} : int16_t{0}};
    }

    // The quiet plot with the global switch set the other way and bDomainGLOBAL raised:
    // neither may play a part, nor change.
    Drawn Quiet(const PlotArgs& a, int16_t ext, bool derive, ov_math_error& errors) {
        canvas.clear();
        bExtPaint = ext != 0 ? 0 : 1;
        bDomainGLOBAL = 1;
        // A copy of the first Elements() records, taken before the call; the memcmp below holds
        // the structure against it byte by byte.
        const std::vector<Vello_data> before(var.begin(), var.begin() + Elements());
        Drawn d{};
        const ov_plot_view view = View(a, ext, derive);
        const std::string printed = CaptureOutput([&] {
            EXPECT_EQ(ov_PlotQuiet(var.data(), &view, konst.data(), &d.report, &errors), 0);
        });
        EXPECT_EQ(printed, "");
        EXPECT_EQ(bDomainGLOBAL, 1);
        EXPECT_EQ(std::memcmp(before.data(), var.data(), before.size() * sizeof(Vello_data)), 0)
            << "the structure is untouched";
        bExtPaint = 0;
        bDomainGLOBAL = 0;
        d.calls = canvas.calls();
        return d;
    }

    // Draws each of the four pairings of function or derivative with ext 0 or 1 twice, through
    // Loud and then Quiet, and compares pen calls, report and error count. The structure in var
    // must be ready before the call.
    void ExpectSame(const PlotArgs& a, const std::string& what) {
        for (bool derive : {false, true})
            for (int16_t ext : {0, 1}) {
                const Drawn loud = Loud(a, ext, derive);
                ov_math_error errors{};
                const Drawn quiet = Quiet(a, ext, derive, errors);
                const std::string where =
                    what + (derive ? " derivative" : " function") + ", ext " + std::to_string(ext);
                EXPECT_EQ(quiet.calls, loud.calls)
                    << where << "\n  quiet: " << CallText(quiet.calls)
                    << "\n  loud:  " << CallText(loud.calls);
                EXPECT_TRUE(quiet.report.nRange == loud.report.nRange &&
                            quiet.report.nInvalid == loud.report.nInvalid &&
                            quiet.report.nJump == loud.report.nJump &&
                            quiet.report.nMath == loud.report.nMath)
                    << where;
                // The counter and nMath need not be equal: they must be zero together, and the
                // counter may be the larger but not the smaller. It starts from zero for each
                // pairing, so nothing carries over.
                EXPECT_EQ(errors.count > 0, loud.report.nMath > 0) << where;
                EXPECT_GE(errors.count, loud.report.nMath) << where;
            }
    }
};

// Fields are nXStart, nXEnd, dXStep and dYScale; nXEnd is exclusive and x is column times dXStep.
// The first covers x from -5 to 5, the second from -9.375 to 9.96875, and the third starts beyond
// its end and so has no columns.
const PlotArgs kArgs[] = {{-40, 41, 0.125, 20.0}, {-300, 320, 0.03125, 40.0}, {5, 2, 1.0, 1.0}};

TEST_F(QuietPlot, DrawsWhatThePlottersDrawWithTheCallsOwnSwitch) {
    for (const char* typed : {"1/x", "tan x", "sinh(100x)", "x^-2", "ln x", "|x|-2", "coth x",
                              "x^0,5", "2sin(x)^2 - |x| + 3,5E-2x"}) {
        Formula(typed);
        // With the second range sinh(100x) overflows, for instance at column 228, where x is
        // 7.125, so the comparison of the error counts also meets counts above zero.
        for (const PlotArgs& a : kArgs)
            ExpectSame(a, typed);
    }
}

TEST_F(QuietPlot, AgreesOnRandomFormulas) {
    ov_test::FormulaGenerator gen(4711);
    int drawn = 0;
    // Stops at the first formula that fails, so that one fault does not bury its message under
    // those of later draws.
    for (int draw = 0; draw < 150 && !HasFailure(); ++draw) {
        const std::string typed = gen.Next();
        char notation[kStrSize];
        if (ov_TranslateString(notation, typed.c_str(), zahl.data(), konst.data()) != 0) continue;
        // Even draws pass true and use the first range, odd draws pass false and use the second.
        if (!Ready(typed, draw % 2 == 0)) continue;
        ExpectSame(kArgs[draw % 2], "\"" + typed + "\"");
        ++drawn;
    }
    // Skipped draws are not failures, so this bound keeps the test from passing with hardly
    // anything compared.
    EXPECT_GT(drawn, 60);
}

// sinh(100x) overflows for |x| > 7.1: at 0.125 per column beyond column 56, of the
// columns -40 to 40 none; at 1 per column from 8 on.
TEST_F(QuietPlot, CountsTheMathErrors) {
    Formula("sinh(100x)");
    ov_math_error errors{};
    Quiet({-40, 41, 0.125, 20.0}, 0, false, errors);
    // The first plot must leave 0, so the 12 below belong to the second plot alone.
    EXPECT_EQ(errors.count, 0);
    Quiet({0, 20, 1.0, 1.0}, 0, false, errors);
    EXPECT_EQ(errors.count, 12); // columns 8 to 19
    char line[kErrorTextSize];
    ov_MathErrorText(line, sizeof line, &errors);
    // The text names the error of column 8, where 100 * 8 gives 800, and not that of the last
    // column, which would give 1900.
    EXPECT_STREQ(line, "OVERFLOW:sinh  arg1:8.000000e+02  arg2:0.000000e+00");
}

TEST_F(QuietPlot, WithoutMemoryDrawsNothing) {
    Formula("x^2");
    const ov_plot_view view = View(kArgs[0], 0, false);
    canvas.clear();
    // Armed directly before the call and switched off with 0 right after it, so that the plot's
    // own first allocation is the one to fail.
    plat::ov_alloc_fail_nth(1);
    EXPECT_EQ(ov_PlotQuiet(var.data(), &view, konst.data(), nullptr, nullptr), kErrMemory);
    plat::ov_alloc_fail_nth(0);
    EXPECT_TRUE(canvas.calls().empty());
}

// Each thread draws on the canvas it installed; one structure serves them all.
TEST_F(QuietPlot, PlotsOnSeveralThreadsAtOnceKeepToTheirCanvas) {
    Formula("tan x + 1/(x-1)");
    const PlotArgs a = kArgs[1];
    // The expected calls, indexed by ext: 0 holds the function, 1 the derivative. They are made
    // before any thread starts because Quiet writes the globals.
    std::vector<Calls> alone;
    for (int16_t ext : {0, 1}) {
        ov_math_error errors{};
        alone.push_back(Quiet(a, ext, ext == 1, errors).calls);
    }
    // One slot for each thread, so the counters need no lock; they are read only after the joins.
    std::vector<long> wrong(4, 0);
    std::vector<std::thread> pool;
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            plat::RecordingCanvas mine(4096);
            plat::set_canvas(&mine);
            const int16_t ext = static_cast<int16_t>(t % 2);
            const ov_plot_view view = View(a, ext, ext == 1);
            for (int k = 0; k < 50; ++k) {
                // Without this the second round would compare two plots' calls with one.
                mine.clear();
                ov_PlotQuiet(var.data(), &view, konst.data(), nullptr, nullptr);
                wrong[t] += mine.calls() == alone[static_cast<std::size_t>(ext)] ? 0 : 1;
            }
            // Taken down before mine goes out of scope, so that no pointer to a dead canvas stays
            // installed.
            plat::set_canvas(nullptr);
        });
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(wrong, std::vector<long>(4, 0));
}

} // namespace
