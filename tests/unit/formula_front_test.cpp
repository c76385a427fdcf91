// The C++ front orvida::Formula: values against what the formulas mean, undefined points,
// failures as code and message without output, copies, moves and the batch call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "calc/ov_formula.h"
#include "tests/support/capture.h"

using orvida::Formula;
using orvida::FormulaValue;

namespace {

static_assert(std::is_nothrow_copy_constructible_v<Formula>);
static_assert(std::is_nothrow_move_constructible_v<Formula>);
static_assert(std::is_nothrow_move_assignable_v<Formula>);

class FormulaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bDomainGLOBAL = 0;
        bExtPaint = 0;
    }
    void TearDown() override {
        bDomainGLOBAL = 0;
        bExtPaint = 0;
    }
};

struct ValueCase {
    const char* typed;
    Formula::Parameters parameters;
    double x;
    double y;
};

const double kPi = 3.141592654; // c11 as the constant table has it

const ValueCase kValues[] = {
    {"a*x^2 - 3x + 2/x", {0.5}, 2.0, 0.5 * 4 - 6 + 1},
    {"2sin(x)^2 - |x| + 3,5E-2x", {}, -1.0, 2 * std::sin(1.0) * std::sin(1.0) - 1 - 0.035},
    {"f - e", {0, 0, 0, 0, 2, 7}, 0.0, 5.0},
    {"c11*x", {}, 2.0, 2 * kPi},
    {"-2^2+x", {}, 0.0, -4.0},
    {"sin 2x", {}, 3.0, std::sin(2.0) * 3},
    {"x^-2", {}, 2.0, 0.25},
    {"|x-3|*b", {0, 2}, 1.0, 4.0},
    {"x/2x", {}, 3.0, 4.5},
    {"x^2^3", {}, 2.0, 64.0},
};

TEST_F(FormulaTest, ValuesAreThoseOfTheTypedFormula) {
    for (const ValueCase& c : kValues) {
        Formula f(c.typed, c.parameters);
        ASSERT_TRUE(f.ok()) << c.typed << ": " << f.error().text;
        const FormulaValue v = f.Eval(c.x);
        EXPECT_NEAR(v.y, c.y, 1e-12 * std::max(1.0, std::fabs(c.y))) << c.typed;
        EXPECT_FALSE(v.bDomain) << c.typed;
        EXPECT_FALSE(v.bPaint) << c.typed;
        EXPECT_EQ(f.error().code, 0);
        EXPECT_EQ(f.error().text, "");
    }
}

TEST_F(FormulaTest, KeepsTheCanonicalNotation) {
    EXPECT_EQ(Formula("2x+sin(x)").notation(), "+(z001*x)+s10s(x)");
}

struct UndefinedCase {
    const char* typed;
    double x;
    bool bPole; // bPaint once the host has set bExtPaint
};

const UndefinedCase kUndefined[] = {
    {"ln x", 0.0, true},
    {"1/x", 0.0, true},
    {"arcsin x", 2.0, false},
    {"x^0,5", -4.0, false},
};

TEST_F(FormulaTest, FlagsUndefinedPointsAndPolesAsTheHostAsks) {
    for (const UndefinedCase& c : kUndefined) {
        Formula f(c.typed);
        ASSERT_TRUE(f.ok()) << c.typed;
        bExtPaint = 0;
        FormulaValue v = f.Eval(c.x);
        EXPECT_TRUE(v.bDomain) << c.typed;
        EXPECT_TRUE(std::isnan(v.y)) << c.typed << ": no value where it is undefined";
        EXPECT_FALSE(v.bPaint) << c.typed;
        bExtPaint = 1;
        v = f.Eval(c.x);
        EXPECT_TRUE(v.bDomain) << c.typed;
        EXPECT_EQ(v.bPaint, c.bPole) << c.typed;
    }
}

// A math error marks its own x, quietly: nothing printed, bDomainGLOBAL untouched, and the
// error handed to the caller who asks for it, with the line the hook would have printed.
TEST_F(FormulaTest, FlagsBelongToTheirOwnXAndMathErrorsAreQuiet) {
    Formula f("sinh x");
    orvida::MathErrors errors{};
    std::string printed = CaptureOutput([&] { EXPECT_TRUE(f.Eval(1000.0, &errors).bDomain); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(bDomainGLOBAL, 0);
    EXPECT_EQ(errors.count, 1);
    EXPECT_EQ(errors.type, 3); // OVERFLOW
    EXPECT_STREQ(errors.name, "sinh");
    EXPECT_EQ(orvida::MathErrorText(errors), "OVERFLOW:sinh  arg1:1.000000e+03  arg2:0.000000e+00");
    const FormulaValue v = f.Eval(1.0, &errors);
    EXPECT_FALSE(v.bDomain);
    EXPECT_DOUBLE_EQ(v.y, std::sinh(1.0));
    EXPECT_EQ(errors.count, 1) << "a defined x adds no error";
    f.Eval(-2000.0, &errors);
    EXPECT_EQ(errors.count, 2);
    EXPECT_EQ(errors.arg1, 1000.0) << "the first error is kept";
    EXPECT_EQ(orvida::MathErrorText(orvida::MathErrors{}), "");
}

struct ErrorCase {
    std::string typed;
    int16_t code;
    const char* text;
};

// The typed formula's fault, with the code and the system's message for it: a sign
// after a sign (syntax class 0Bh, the + before it), a bracket left open, a number beyond
// the double range, '^-(', a division by the constant 0 and ln of the constant 0 (both
// found by the optimiser), and a text beyond 255 characters.
const ErrorCase kErrors[] = {
    {"2+-3", 0x0B2B, "Syntax-Error: 0B2Bh. +- is illegal.\n"},
    {"(x", 4, "Error: 0004h BRACKET. Number of ( ).\n"},
    {"1E999", 86, "Error: 0056h NUMRANGE. Number does not fit.\n"},
    {"x^-(x)", 7, "Error: 0007h POWEREXP. '^-(' illegal. Please add bracket.\n"},
    {"x+1/0", 40, "Error: 0028h CALCDIV.\n"},
    {"x+ln(0)", 31, "Error: 001Fh CALCLN.\n"},
    {"x" + std::string(300, ' '), 80, "Error: 0050h LENGTH. Term is too long.\n"},
};

TEST_F(FormulaTest, ReportsAFailureAsCodeAndMessageWithoutPrinting) {
    for (const ErrorCase& c : kErrors) {
        std::optional<Formula> f;
        EXPECT_EQ(CaptureOutput([&] { f.emplace(c.typed); }), "") << c.typed;
        EXPECT_FALSE(f->ok()) << c.typed;
        EXPECT_EQ(f->error().code, c.code) << c.typed;
        EXPECT_EQ(f->error().text, c.text) << c.typed;
        const FormulaValue v = f->Eval(1.0);
        EXPECT_TRUE(std::isnan(v.y));
        EXPECT_TRUE(v.bDomain);
        EXPECT_FALSE(v.bPaint);
    }
}

TEST_F(FormulaTest, KeepsTheNotationWhenOnlyTheOptimiserFails) {
    EXPECT_EQ(Formula("(x").notation(), "");
    EXPECT_NE(Formula("x+1/0").notation(), "");
}

TEST_F(FormulaTest, CopiesAreIndependentOfTheirOriginal) {
    Formula original("a*x", {2.0});
    const Formula copy = original;
    original = Formula("x+1");
    EXPECT_NE(copy.notation(), original.notation());
    EXPECT_EQ(Formula(copy).Eval(3.0).y, 6.0);
    EXPECT_EQ(original.Eval(3.0).y, 4.0);

    std::optional<Formula> failed(std::in_place, "(x");
    Formula kept = *failed;
    failed.reset(); // the copy's message is its own
    EXPECT_EQ(kept.error().text, "Error: 0004h BRACKET. Number of ( ).\n");
    kept = copy;
    EXPECT_TRUE(kept.ok());
    EXPECT_EQ(kept.Eval(1.5).y, 3.0);
}

TEST_F(FormulaTest, AMovedFromFormulaIsUnchanged) {
    Formula f("a*x", {2.0});
    Formula g = std::move(f);
    EXPECT_EQ(g.Eval(3.0).y, 6.0);
    EXPECT_TRUE(f.ok()); // NOLINT(bugprone-use-after-move): documented to stay as it was
    EXPECT_EQ(f.Eval(3.0).y, 6.0);

    Formula bad("(x");
    g = std::move(bad);
    EXPECT_EQ(g.error().code, 4);
    EXPECT_EQ(bad.error().code, 4); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(g.Eval(3.0).bDomain, true);
}

bool SameValue(const FormulaValue& a, const FormulaValue& b) {
    const bool bSameY =
        std::memcmp(&a.y, &b.y, sizeof a.y) == 0 || (std::isnan(a.y) && std::isnan(b.y));
    return bSameY && a.bDomain == b.bDomain && a.bPaint == b.bPaint;
}

// More x than one block of the batch evaluator, with 0, a value at which sinh and cosh
// overflow (a math error in the middle of a block) and ordinary values after it.
std::vector<double> BatchX() {
    std::vector<double> x;
    for (int k = -300; k <= 300; ++k)
        x.push_back(k * 0.25);
    x.insert(x.begin() + 400, {1000.0, 0.0, -1000.0, 0.5});
    return x;
}

TEST_F(FormulaTest, BatchGivesWhatSingleEvaluationsGive) {
    const std::vector<double> x = BatchX();
    bExtPaint = 1;
    for (const char* typed : {"a*x^2 - 3x + 2/x", "ln x", "tan x", "sinh x + cosh x", "x^0,5"}) {
        Formula f(typed, {0.5});
        ASSERT_TRUE(f.ok()) << typed;
        std::vector<FormulaValue> batch;
        std::vector<FormulaValue> single;
        CaptureOutput([&] {
            batch = f.Eval(x);
            for (double xi : x)
                single.push_back(f.Eval(xi));
        });
        ASSERT_EQ(batch.size(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_TRUE(SameValue(batch[i], single[i])) << typed << " at x = " << x[i];
    }
}

TEST_F(FormulaTest, BatchFlagsOnlyTheXOfAMathError) {
    Formula f("sinh x");
    const std::vector<double> x = {1.0, 1000.0, 2.0};
    std::vector<FormulaValue> v;
    CaptureOutput([&] { v = f.Eval(x); });
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FALSE(v[0].bDomain);
    EXPECT_TRUE(v[1].bDomain);
    EXPECT_FALSE(v[2].bDomain);
    EXPECT_DOUBLE_EQ(v[2].y, std::sinh(2.0));
}

TEST_F(FormulaTest, BatchOfAFailedFormulaOrOfNoXAtAll) {
    const std::vector<double> x = {1.0, 2.0};
    for (const FormulaValue& v : Formula("2+-3").Eval(x)) {
        EXPECT_TRUE(v.bDomain);
        EXPECT_TRUE(std::isnan(v.y));
    }
    EXPECT_TRUE(Formula("x").Eval(std::span<const double>()).empty());
}

} // namespace
