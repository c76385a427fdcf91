// Points where a value on the way is not a number, or lies beyond the doubles, are
// undefined on every path: the records, the prepared handle with machine code (in the
// machine's widest lanes and in SSE2's) and interpreting, arrays through both, the quiet
// calls and the C++ front, optimised or not.
// Each case says why, from what the formula means; none of the values is taken from the
// code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "calc/ov_calc.h"
#include "calc/ov_formula.h"
#include "tests/support/capture.h"
#include "tests/unit/vello_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Point {
    const char* typed;
    double x;
};

void PrintTo(const Point& p, std::ostream* os) {
    *os << '"' << p.typed << "\" at " << p.x;
}

const Point kUndefined[] = {
    // cot and coth of a subnormal lie beyond the doubles: the math library's overflow,
    // so x cot x (which is 1 there) and arsinh(-cot x) are undefined, not inf.
    {"x*cot x", 5e-324},
    {"arsinh(-cot x)", 5e-324},
    {"coth x", -1e-309},
    {"cot x", -2e-310},
    // An infinite exponent is no whole number: a negative base with it is undefined, and
    // 0 to -inf is 0 to a negative power. 1/x at -1e-309 is -inf, x/1E-310 at -0.5 too.
    {"x^(1/x)", -1e-309},
    {"sin(x)^(x/1E-310)", -0.5},
    {"(-2)^(x*1E300*1E300)", 1.0},
    {"0^(-x*1E300*1E300)", 1.0},
    // A constant exponent that is infinite is not multiplied out as a whole one either.
    {"x^(1E200*1E200)", -2.0},
    // An operand that is not a number leaves the formula undefined, whatever the step:
    // the sign, the empty product x^0, pow's 1^NaN, and any other.
    {"sgn x", kNaN},
    {"sgn(x*1E300*1E300-x*1E300*1E300)", 1.0},
    {"sgn(0*(x*1E300*1E300))", 1.0},
    {"x^0", kNaN},
    {"1^x", kNaN},
    {"x^2", kNaN},
    {"x^-3", kNaN},
    {"|x|+1", kNaN},
    {"arccot x", kNaN},
    {"x", kNaN},
    {"2+x", kNaN},
    {"x-x", kInf},
    {"0*x", -kInf},
};

// What stays a value: a product beyond the doubles is +-inf, unflagged.
const Point kDefined[] = {
    {"x*1E300*1E300", 1.0},
    {"-x*1E300*1E300", 1.0},
    {"arccot x", kInf},
    {"2", kNaN}, // x plays no part
};

class UndefinedPaths : public VelloTest, public ::testing::WithParamInterface<bool> {
  protected:
    void TearDown() override {
        unsetenv("ORVIDA_JIT");
        VelloTest::TearDown();
    }

    // bDomain of each path at x, for the structure in var and the typed formula; the
    // names of the paths that disagree with want.
    std::vector<std::string> Disagreeing(const Point& p, bool optimise, bool want) {
        std::vector<std::string> wrong;
        auto check = [&](const std::string& path, int16_t bDomain) {
            if ((bDomain != 0) != want) wrong.push_back(path);
        };
        // Every x of an array: the lanes of machine code, the blocks and the last x alone.
        auto checkAll = [&](const std::string& path, const std::vector<int16_t>& bDomain) {
            if (std::any_of(bDomain.begin(), bDomain.end(),
                            [&](int16_t d) { return (d != 0) != want; }))
                wrong.push_back(path);
        };
        CaptureOutput([&] {
            bDomainGLOBAL = 0;
            double y = 0.0;
            int16_t d = 0, q = 0;
            ov_CalcX(var.data(), p.x, &y, {&d, &q}, konst.data());
            check("ov_CalcX", d);
            // Arrays long enough for the block path, and for lanes of machine code.
            const std::vector<double> xs(37, p.x);
            std::vector<double> ys(xs.size());
            std::vector<int16_t> ds(xs.size()), qs(xs.size());
            bDomainGLOBAL = 0;
            ov_CalcXs(var.data(), xs.data(), ys.data(), ds.data(), qs.data(), 37, konst.data());
            checkAll("ov_CalcXs", ds);
            // ORVIDA_JIT as ov_Prepare reads it, unset where null.
            const std::pair<const char*, const char*> paths[] = {
                {" native", nullptr}, {" native, SSE2 lanes", "sse2"}, {" interpreted", "0"}};
            for (const auto& [name, jit] : paths) {
                if (jit == nullptr)
                    unsetenv("ORVIDA_JIT");
                else
                    setenv("ORVIDA_JIT", jit, 1);
                const std::string mode = name;
                ov_prepared* h = nullptr;
                ASSERT_EQ(ov_Prepare(var.data(), konst.data(), &h), 0);
                bDomainGLOBAL = 0;
                ov_CalcXp(h, p.x, &y, {&d, &q});
                check("ov_CalcXp" + mode, d);
                bDomainGLOBAL = 0;
                ov_CalcXsp(h, xs.data(), ys.data(), ds.data(), qs.data(), 37);
                checkAll("ov_CalcXsp" + mode, ds);
                ov_EvalXp(h, p.x, &y, {&d, &q}, nullptr);
                check("ov_EvalXp" + mode, d);
                ov_EvalXsp(h, xs.data(), ys.data(), ds.data(), qs.data(), 37, nullptr);
                checkAll("ov_EvalXsp" + mode, ds);
                ov_ReleasePrepared(h);
                const orvida::Formula f(p.typed, {}, {.optimise = optimise});
                EXPECT_TRUE(f.ok()) << f.error().code;
                check("Formula::Eval" + mode, f.Eval(p.x).bDomain ? 1 : 0);
                const std::vector<orvida::FormulaValue> vs = f.Eval(xs);
                for (const orvida::FormulaValue& fv : vs)
                    if (fv.bDomain != want) {
                        wrong.push_back("Formula::Eval array" + mode);
                        break;
                    }
                if (vs.back().bDomain != want) continue;
                // The front gives NaN exactly where undefined.
                if (want != std::isnan(vs.back().y)) wrong.push_back("Formula y" + mode);
            }
        });
        bDomainGLOBAL = 0;
        return wrong;
    }
};

TEST_P(UndefinedPaths, EveryPathSaysUndefined) {
    const bool optimise = GetParam();
    for (const Point& p : kUndefined) {
        SCOPED_TRACE(::testing::PrintToString(p));
        ASSERT_TRUE(Ready(p.typed, optimise));
        const std::vector<std::string> wrong = Disagreeing(p, optimise, true);
        EXPECT_TRUE(wrong.empty()) << "defined on " << ::testing::PrintToString(wrong);
    }
}

TEST_P(UndefinedPaths, ValuesBeyondTheDoublesStayValues) {
    const bool optimise = GetParam();
    for (const Point& p : kDefined) {
        SCOPED_TRACE(::testing::PrintToString(p));
        ASSERT_TRUE(Ready(p.typed, optimise));
        const std::vector<std::string> wrong = Disagreeing(p, optimise, false);
        EXPECT_TRUE(wrong.empty()) << "undefined on " << ::testing::PrintToString(wrong);
    }
}

INSTANTIATE_TEST_SUITE_P(Structures, UndefinedPaths, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Optimised" : "AsBuilt";
                         });

} // namespace
