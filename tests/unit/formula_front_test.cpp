// The C++ front orvida::Formula: values against what the formulas mean, undefined points,
// failures as code and message without output, copies, moves and the batch call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "calc/ov_formula.h"
#include "tests/support/capture.h"

using orvida::Formula;
using orvida::FormulaValue;
using orvida::kErrUnsetParameter;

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

const double kPi = std::numbers::pi; // c11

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
        EXPECT_EQ(f(c.x), v.y) << c.typed << ": the value alone";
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

// Beyond the range of doubles a sum or a product is infinite, with its sign: a value. What
// is not a number has none: inf - inf, inf * 0 (whatever the exact value would be: it was
// not computed), a NaN x.
TEST_F(FormulaTest, InfinityIsAValueAndNotANumberIsNone) {
    const FormulaValue big = Formula("x*1E200*1E200").Eval(-1.0);
    EXPECT_EQ(big.y, -INFINITY);
    EXPECT_FALSE(big.bDomain);
    for (const auto& [typed, x] :
         {std::pair{"x*1E200*1E200 - x*1E200*1E200", 1.0}, std::pair{"x*1E200*1E200*(x-1)", 1.0},
          std::pair{"x + 1", std::nan("")}}) {
        const FormulaValue v = Formula(typed).Eval(x);
        EXPECT_TRUE(std::isnan(v.y)) << typed;
        EXPECT_TRUE(v.bDomain) << typed;
        const std::vector<double> xs = {x, 2.0};
        EXPECT_TRUE(Formula(typed).Eval(xs)[0].bDomain) << typed;
    }
}

TEST_F(FormulaTest, FlagsUndefinedPointsAndPolesAsTheHostAsks) {
    for (const UndefinedCase& c : kUndefined) {
        Formula f(c.typed);
        ASSERT_TRUE(f.ok()) << c.typed;
        bExtPaint = 0;
        FormulaValue v = f.Eval(c.x);
        EXPECT_TRUE(v.bDomain) << c.typed;
        EXPECT_TRUE(std::isnan(v.y)) << c.typed << ": no value where it is undefined";
        EXPECT_TRUE(std::isnan(f(c.x))) << c.typed << ": nor alone";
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

struct PlaceCase {
    std::string typed;
    std::string marks; // carets under the typed text where the fault lies; empty: no place
    int16_t code;
    const char* stage;
};

// The place of each refusal in the text as typed, blanks and case included, and the step
// that refused it.
const PlaceCase kPlaces[] = {
    {"2 + -3", "  ^^^", 0x0B2B, "TestSyntax"},
    {"  SIN x + (x", "          ^", 4, "TestSyntax"},
    {"x - 1E999", "    ^^^^^", 86, "TranslateNumber"},
    {"2x + lo x", "     ^", 21, "TranslateFunction"},
    {"x" + std::string(300, ' '), std::string(255, ' ') + "^", 80, "TranslateStr"},
    // Found by the optimiser: the function that fails, the divisor that is 0.
    {"x + LN(2-2)", "    ^^", 31, "OptimizeStruct"},
    {"3x / (1-1)", "     ^", 40, "OptimizeStruct"},
    // A parameter without a value: its first use.
    {"2x + B*x + b", "     ^", kErrUnsetParameter, "Formula"},
    {"2e", " ^", kErrUnsetParameter, "Formula"},
};

TEST_F(FormulaTest, TellsWhereTheTypedTextIsWrong) {
    for (const PlaceCase& c : kPlaces) {
        const Formula f(c.typed);
        const orvida::FormulaError e = f.error();
        EXPECT_EQ(e.code, c.code) << c.typed;
        const std::size_t start = c.marks.find('^');
        EXPECT_EQ(e.position, start == std::string::npos ? -1 : static_cast<int>(start)) << c.typed;
        EXPECT_EQ(e.length, start == std::string::npos ? 0 : c.marks.size() - start) << c.typed;
        EXPECT_EQ(e.stage, c.stage) << c.typed;
    }
}

// The letter is named; an e after a digit was most likely meant as the exponent mark.
TEST_F(FormulaTest, RefusesAParameterWithoutAValue) {
    EXPECT_EQ(Formula("a*x + c", {1.0}).error().text,
              "Error: 0058h PARAMETER. Parameter c has no value.\n");
    EXPECT_EQ(Formula("2,5e-3x", {}, {.strict = true}).error().text,
              "Error: 0058h PARAMETER. Parameter e has no value; for a power of ten write E, as "
              "in 1E3.\n");
    EXPECT_EQ(Formula("x*e").error().text, "Error: 0058h PARAMETER. Parameter e has no value.\n");
    // Given values, and the old default on request.
    EXPECT_EQ(Formula("1e3", {0, 0, 0, 0, 2.0}, {.strict = true}).Eval(0.0).y, 6.0); // 1 * e * 3
    const Formula zero("a*x + c", {2.0}, {.unsetIsZero = true});
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero.Eval(3.0).y, 6.0);
    // A value for a parameter the formula does not use is kept and plays no part.
    const Formula unused("x + 1", {5.0});
    EXPECT_TRUE(unused.ok());
    EXPECT_FALSE(unused.uses(0));
    EXPECT_EQ(unused.parameters()[0], 5.0);
}

TEST_F(FormulaTest, AParameterChangesWithoutTranslatingAgain) {
    Formula f("a*x^2 + b", {1.0, 0.0});
    EXPECT_TRUE(f.uses(0) && f.uses(1) && !f.uses(2));
    EXPECT_EQ(f.Eval(2.0).y, 4.0);
    const Formula before = f;
    EXPECT_TRUE(f.SetParameter(0, 3.0));
    EXPECT_EQ(f.Eval(2.0).y, 12.0);
    EXPECT_TRUE(f.SetParameter(1, -5.0));
    EXPECT_EQ(f.Eval(2.0).y, 7.0);
    EXPECT_EQ(before.Eval(2.0).y, 4.0) << "a copy keeps its values";
    EXPECT_FALSE(f.SetParameter(6, 1.0));
    EXPECT_FALSE(f.SetParameter(-1, 1.0));
    EXPECT_EQ(f.Eval(2.0).y, 7.0);

    // A value can make the formula fail and the next one mend it.
    Formula g("x + ln a", {1.0});
    ASSERT_TRUE(g.ok());
    g.SetParameter(0, -1.0);
    EXPECT_EQ(g.error().code, 31);
    EXPECT_EQ(g.error().stage, "OptimizeStruct");
    EXPECT_EQ(g.error().position, 4) << "the ln of x + ln a";
    EXPECT_EQ(g.error().length, 2);
    EXPECT_TRUE(g.Eval(1.0).bDomain);
    g.SetParameter(0, std::exp(2.0));
    ASSERT_TRUE(g.ok()) << g.error().text;
    EXPECT_DOUBLE_EQ(g.Eval(1.0).y, 3.0);

    // A formula refused for a missing value takes it.
    Formula h("a*x");
    EXPECT_EQ(h.error().code, kErrUnsetParameter);
    h.SetParameter(0, 2.0);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.Eval(3.0).y, 6.0);

    // One the translator refused stays refused.
    Formula bad("a*x+");
    bad.SetParameter(0, 2.0);
    EXPECT_EQ(bad.error().code, 1);
}

// Every formula that translates fits: the densest notations the translator produces have a
// record for every two of their characters, 127 and the end marker in 255.
TEST_F(FormulaTest, HoldsTheRecordsOfAnyFormulaThatFits) {
    std::string products = "sin(x)*cos(x)";
    for (int k = 2; k <= 8; ++k)
        products += "+sin(" + std::to_string(k) + "x)*cos(" + std::to_string(k) + "x)";
    // 127 x, 253 characters: the notation +x+x... fills 254 of the 255.
    std::string sums = "x";
    for (int k = 1; k < 127; ++k)
        sums += "+x";
    // 63 absolute values side by side, each [x] with a * before it in the notation.
    std::string bars = "";
    for (int k = 0; k < 63; ++k)
        bars += "|x|";
    for (const std::string& typed : {products, sums, bars}) {
        const Formula f(typed, {}, {.optimise = false});
        ASSERT_TRUE(f.ok()) << typed << ": " << f.error().text;
        EXPECT_GE(f.records().size(), std::size_t{64}) << typed;
    }
    double want = 0.0;
    for (int k = 1; k <= 8; ++k)
        want += std::sin(k * 0.3) * std::cos(k * 0.3);
    EXPECT_NEAR(Formula(products).Eval(0.3).y, want, 1e-14);
    EXPECT_EQ(Formula(sums).Eval(1.5).y, 1.5 * 127);
    EXPECT_EQ(Formula(sums, {}, {.optimise = false}).records().size(), std::size_t{128});
}

TEST_F(FormulaTest, KeepsWhatWasTyped) {
    const Formula f("  2X + a", {1.5});
    EXPECT_EQ(f.text(), "  2X + a");
    EXPECT_EQ(f.options().optimise, true);
    EXPECT_EQ(f.records().back().number, -1) << "the end marker closes the records";
    EXPECT_TRUE(Formula("(x").records().empty());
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

// Without vector math, and with it where the build offers it.
std::vector<Formula::Options> Modes() {
    if (ov_VectorMathAvailable() != 0) return {{}, {.vectorMath = true}};
    return {{}};
}

TEST_F(FormulaTest, BatchGivesWhatSingleEvaluationsGive) {
    const std::vector<double> x = BatchX();
    bExtPaint = 1;
    for (const Formula::Options& options : Modes())
        for (const char* typed : {"a*x^2 - 3x + 2/x", "ln x", "tan x", "sinh x + cosh x", "x^0,5",
                                  "sin x * cos(3x) - lg x", "c10^ln(7*x)", "x^a"}) {
            Formula f(typed, {0.5}, options);
            ASSERT_TRUE(f.ok()) << typed;
            SCOPED_TRACE(options.vectorMath ? "vector math" : "C library");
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
