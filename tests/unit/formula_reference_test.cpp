// The reference reading of typed formulas against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "calc/ov_calc.h"
#include "tests/support/formula_reference.h"

namespace {

constexpr double kE = std::numbers::e;   // c10
constexpr double kPi = std::numbers::pi; // c11
constexpr double a = 1.5, b = -0.7, c = 2.25, d = 0.3, e = 3.1, f = -2.4;
const double kParams[6] = {a, b, c, d, e, f};

class Reference : public ::testing::Test {
  protected:
    void SetUp() override { InitConst(zahl.data(), konst.data()); }
    ReferenceResult Read(const std::string& typed, double x) const {
        return FormulaReference(typed, x, kParams, konst.data());
    }
    std::array<double, 64> zahl{};
    std::array<double, 64> konst{};
};

struct Case {
    const char* typed;
    double x;
    double expected;
};

const std::vector<Case> kValues = {
    // Normalisation: blanks vanish, case does not count but for E, comma is a point.
    {"2 3", 0.7, 23.0},
    {"s in x", 0.7, std::sin(0.7)},
    {"SIN X+A", 0.7, std::sin(0.7) + a},
    {"2,5x", 0.7, 2.5 * 0.7},
    // Numbers as strtod reads them.
    {"1.2.3", 0.0, 1.2},
    {"5.", 0.0, 5.0},
    {".", 0.0, 0.0},
    {"1E2", 0.0, 100.0},
    {"2,5E-1x", 0.7, 0.25 * 0.7},
    {"2E+1", 0.0, 20.0},
    {"3E1 0", 0.0, 3e10},
    {"2e", 0.0, 2 * e},
    {"2E1e", 0.0, 20 * e},
    // Constants: two digits; a third starts a number, a single one follows parameter c.
    {"c10", 0.0, kE},
    {"C11x", 0.7, kPi * 0.7},
    {"c102", 0.0, kE * 2},
    {"c10c11", 0.0, kE* kPi},
    {"c00+c19", 0.0, 299792458.0},
    {"c62", 0.0, 5.974e24},
    {"c1", 0.0, c * 1},
    {"c2x", 0.7, c * 2 * 0.7},
    {"c1.5", 0.0, c * 1.5},
    // Parameters and implicit multiplication.
    {"a+b*c-d/e+f", 0.0, a + b* c - d / e + f},
    {"ax+x2", 0.7, a * 0.7 + 0.7 * 2},
    {"acos x", 0.7, a* std::cos(0.7)},
    {"(x)(x)", -0.7, 0.49},
    {"|x|x", -0.7, 0.7 * -0.7},
    {"2|x-3|", 0.7, 2 * 2.3},
    {"|x|+|x-1|", 0.5, 1.0},
    {"x sin x", 0.7, 0.7 * std::sin(0.7)},
    {"((x+1))", 0.7, 1.7},
    // Every function, with the system's formulas where they differ from the textbook.
    {"sin x+cos x-tan x", 0.7, std::sin(0.7) + std::cos(0.7) - std::tan(0.7)},
    {"cot x", 0.7, 1 / std::tan(0.7)},
    {"sinh x-cosh x+tanh x", 0.7, std::sinh(0.7) - std::cosh(0.7) + std::tanh(0.7)},
    {"coth x", -0.7, 1 / std::tanh(-0.7)},
    {"arcsin x+arccos x", 0.7, std::asin(0.7) + std::acos(0.7)},
    {"arctan x", -3.0, std::atan(-3.0)},
    {"arccot x", 0.7, kPi / 2 - std::atan(0.7)},
    {"arsinh x", -0.7, -std::log(std::sqrt(0.49 + 1) + 0.7)},
    {"arsinh(-1E5)", 0.0, -12.206072645555174}, // -ln(1E5 + sqrt(1E10 + 1)), 30 digits
    {"arcosh x", 2.5, std::log(std::pow(2.5 * 2.5 - 1, 0.5) + 2.5)},
    {"artanh x", -0.5, 0.5 * std::log(0.5 / 1.5)},
    {"arcoth x", 2.5, 0.5 * std::log(3.5 / 1.5)},
    {"sgn x", -0.7, -1.0},
    {"sgn x", 0.0, 0.0},
    {"sgn x", 0.7, 1.0},
    {"ln x+log x+lg x", 0.7, std::log(0.7) + 2 * std::log10(0.7)},
    // A function takes one item.
    {"sin+x", 0.7, std::sin(0.7)},
    {"sin x^2", 0.7, std::pow(std::sin(0.7), 2)},
    {"sin 2x", 0.7, std::sin(2.0) * 0.7},
    {"sin(x)^2", 0.7, std::pow(std::sin(0.7), 2)},
    {"2sin x", 0.7, 2 * std::sin(0.7)},
    {"sin xx", 0.7, std::sin(0.7) * 0.7},
    {"sin c11", 0.0, std::sin(kPi)},
    {"sin ab", 0.0, std::sin(a) * b},
    // A minus after a function name.
    {"sin -2^x", 3.0, std::pow(std::sin(-2.0), 3)},
    {"sinh -2x", 0.7, std::sinh(-2.0) * 0.7},
    {"sin -x^2", 0.7, std::sin(-0.49)},
    {"sin -x-x", 0.7, std::sin(-0.7) - 0.7},
    {"cos -x-(x)", 0.7, std::cos(-0.7) - 0.7},
    {"sin -(x+1)", 0.7, std::sin(-1.7)},
    {"sin -|x|", -0.7, std::sin(-0.7)},
    {"sin -sin x", 0.7, std::sin(-std::sin(0.7))},
    {"sin -c10^2", 0.0, std::sin(-(kE* kE))},
    // Powers from left to right.
    {"x^2^3", 1.3, std::pow(1.3 * 1.3, 3)},
    {"2^x^2", 1.3, std::pow(std::pow(2.0, 1.3), 2)},
    {"x^x^2", 1.3, std::pow(std::pow(1.3, 1.3), 2)},
    {"x^-x^2", 1.3, std::pow(1.3, -(1.3 * 1.3))},
    {"x^sin x^2", 1.3, std::pow(std::pow(1.3, std::sin(1.3)), 2)},
    {"x^(-x)", 1.3, std::pow(1.3, -1.3)},
    {"x^2", -1.3, 1.69},
    {"x^-1", -2.0, -0.5},
    {"0^x", 1.3, 0.0},
    {"x^0,5", 0.0, 0.0},
    // * / and implicit multiplication share one priority, left to right.
    {"x/2x", 1.3, 1.3 / 2 * 1.3},
    {"x/2/3", 1.3, 1.3 / 2 / 3},
    {"x*2/3x", 1.3, 1.3 * 2 / 3 * 1.3},
    // Signs.
    {"-x^2", 1.3, -1.69},
    {"-2^2", 0.0, -4.0},
    {"x-2^2", 1.3, 1.3 - 4},
    {"(-2^2)", 0.0, -4.0},
    {"|-2^2|", 0.0, 4.0},
    {"-2x", 1.3, -2.6},
    {"+x", 1.3, 1.3},
    {"(+x)*|+x|", -1.3, -1.3 * 1.3},
    {"x*-x^2", 1.3, 1.3 * -(1.3 * 1.3)},
    {"x/-x^2", 1.3, 1.3 / -(1.3 * 1.3)},
    {"x/-x-x", 1.3, 1.3 / -1.3 - 1.3},
    {"2^-x-x", 1.3, std::pow(2.0, -1.3) - 1.3},
    {"x*-(x+1)", 1.3, 1.3 * -2.3},
    {"x/-|x|", -1.3, 1.0},
    {"x^-sin x", 1.3, std::pow(1.3, -std::sin(1.3))},
    {"x*-2^2", 1.3, 1.3 * 4},
    {"x/-2^2", 1.3, 1.3 / 4},
    {"x^-2^2", 1.3, std::pow(std::pow(1.3, -2), 2)},
    {"2^-3", 0.0, 0.125},
    {"x*+x", 1.3, 1.69},
    {"x/+x", 1.3, 1.0},
    {"x^+x", 1.3, std::pow(1.3, 1.3)},
    {"2/+(x+1)", 1.3, 2 / 2.3},
    {"x*+sin x", 1.3, 1.3 * std::sin(1.3)},
    // Points after an exponent's digits belong to the number, which is worth its longest
    // beginning that is a number (found by the fuzzer: the reference read 10E0. as 10*0).
    {"1E2.3", 0.0, 100.0},
    {"10E0.", 0.0, 10.0},
    {"1E-2.5x", 2.0, 0.02},
    {"x/10E0.a/-aaa", -2.6, -2.6 / 10 * a / -a* a* a},
};

TEST_F(Reference, ValuesAsTheUserMeansThem) {
    for (const Case& k : kValues) {
        const ReferenceResult r = Read(k.typed, k.x);
        SCOPED_TRACE(std::string(k.typed) + " at x = " + std::to_string(k.x));
        ASSERT_EQ(r.status, ReferenceStatus::value) << r.message;
        EXPECT_NEAR(r.value, k.expected, 1e-12 * std::max(1.0, std::fabs(k.expected)));
    }
}

// For an optimiser that merges constants the same formula rounds in another order:
// 4-x-0.7 is exact as written at x = 3.3 (2.2e-16), while 4-0.7-x gives 0. The reading of
// any order scales the sum by its terms, and leaves 0^0 unjudged, which the optimiser's
// whole powers make 1.
TEST_F(Reference, AnyOrderScalesBySizeOfTerms) {
    const ReferenceResult written = Read("4-x-0,7", 3.3);
    const ReferenceResult any = FormulaReferenceAnyOrder("4-x-0,7", 3.3, kParams, konst.data());
    ASSERT_EQ(written.status, ReferenceStatus::value);
    ASSERT_EQ(any.status, ReferenceStatus::value);
    EXPECT_EQ(any.value, written.value);
    EXPECT_FALSE(ReferenceAgrees(written, 0.0));
    EXPECT_GE(any.scale, 4 + 3.3 + 0.7);
    EXPECT_TRUE(ReferenceAgrees(any, 0.0));
    EXPECT_EQ(Read("0^0x", 1.0).status, ReferenceStatus::undefined);
    EXPECT_EQ(FormulaReferenceAnyOrder("0^0x", 1.0, kParams, konst.data()).status,
              ReferenceStatus::boundary);
    EXPECT_EQ(FormulaReferenceAnyOrder("0^(-1)x", 1.0, kParams, konst.data()).status,
              ReferenceStatus::undefined);
}

// A product with a zero among its factors is 0 as written, but multiplied in another order
// its large factors meet first and leave the range (found by fuzzing: the optimiser merges
// the constants of a product ahead of the zero). Any order then judges nothing; quotients
// alike. Within range the product is still a value.
TEST_F(Reference, AnyOrderLeavesProductsThatOverflowInAnotherOrderUnjudged) {
    struct Case {
        const char* typed;
        double x;
        ReferenceStatus any;
    };
    const Case cases[] = {
        {"x*1E200*0*1E200", 1.0, ReferenceStatus::overflow},
        {"1E200*x*0/1E-200", 1.0, ReferenceStatus::overflow},
        {"x*1E-200*0*1E-200", 1.0, ReferenceStatus::overflow},
        {"x*1E100*0*1E100", 1.0, ReferenceStatus::value},
        {"(x*1E200)+0*1E200", 1.0, ReferenceStatus::value},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const ReferenceResult written = Read(c.typed, c.x);
        ASSERT_EQ(written.status, ReferenceStatus::value) << written.message;
        EXPECT_EQ(FormulaReferenceAnyOrder(c.typed, c.x, kParams, konst.data()).status, c.any);
    }
}

// The inverse hyperbolic functions as the textbook has them, also where a plain formula
// would cancel.
TEST_F(Reference, InverseHyperbolicFunctionsOfTheTextbook) {
    const struct {
        const char* typed;
        double x;
        double expected;
    } cases[] = {
        {"arsinh x", -1e5, -12.206072645555174},  // -(ln(2e5) + 1/(4e10) - ...)
        {"arsinh x", 1e-10, 1e-10},               // x - x^3/6
        {"artanh x", -1e-10, -1e-10},             // x + x^3/3
        {"arcoth x", 1e9, 1e-9},                  // 1/x + 1/(3x^3)
        {"arcoth x", -2.0, -0.54930614433405489}, // ln(1/3) / 2
        {"arcosh x", 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const ReferenceResult r = Read(c.typed, c.x);
        ASSERT_EQ(r.status, ReferenceStatus::value);
        EXPECT_NEAR(r.value, c.expected, 1e-15 * std::fabs(c.expected));
    }
}

struct Point {
    const char* typed;
    double x;
};

TEST_F(Reference, DomainFaults) {
    const std::vector<Point> points = {
        {"1/x", 0.0},
        {"x/(x-0,35)", 0.35}, // an exact cancellation is a certain 0
        {"1/(x^2-4)", 2.0},   // so is an exact power
        {"1/(sgn x-1)", 2.0},
        {"cot x", 0.0},
        {"coth x", 0.0},
        {"arcsin x", 1.5},
        {"arccos x", -1.5},
        {"ln x", 0.0},
        {"ln x", -1.0},
        {"log x", -1.0},
        {"lg x", 0.0},
        {"arcosh x", 0.99},
        {"arcosh x", 0.5},
        {"artanh x", 1.0},
        {"artanh x", -1.0},
        {"artanh x", -2.0},
        {"arcoth x", 1.0},
        {"arcoth x", 0.5},
        {"arcoth x", -1.0},
        {"x^0,5", -1.0},
        {"x^x", 0.0},
        {"x^-1", 0.0},
        {"(x-2)^0", 2.0},
        {"0^x", -1.0},
        {"sinh x", 1000.0},
        {"cosh(x)", -1000.0},
        {"x^400", 10.0},
        {"sin x", 1e9},
        {"2cos x", -1e9},
        {"tan x", 1e9},
        {"cot x", 1e9},
        {"ln(x)*1E300*1E300", -1.0},     // the fault outweighs the overflow
        {"sgn(0,1+0,2-0,3)+ln x", -1.0}, // and the boundary
    };
    for (const Point& p : points) {
        const ReferenceResult r = Read(p.typed, p.x);
        EXPECT_EQ(r.status, ReferenceStatus::undefined)
            << p.typed << " at x = " << p.x << ": " << StatusName(r.status) << " " << r.value;
    }
}

TEST_F(Reference, OutOfRangeIsSkipped) {
    const std::vector<Point> points = {
        {"1E200*1E200", 0.0},     {"x*1E300*1E300", 1.0},
        {"1E-200*1E-200", 0.0},   {"x^-400", 10.0}, // a power that underflows
        {"1/(1E-200*x)", 1e-200},
    };
    for (const Point& p : points) {
        const ReferenceResult r = Read(p.typed, p.x);
        EXPECT_EQ(r.status, ReferenceStatus::overflow)
            << p.typed << " at x = " << p.x << ": " << StatusName(r.status) << " " << r.value;
    }
}

// Operands that rounding may put on either side of a domain edge or of the jump of sgn.
TEST_F(Reference, RoundingNearAnEdgeIsNotJudged) {
    const std::vector<Point> points = {
        {"sgn(0,1+0,2-0,3)", 0.0},  {"1/(0,1+0,2-0,3)", 0.0},     {"ln(0,1+0,2-0,3)", 0.0},
        {"(0,1+0,2-0,3)^0,5", 0.0}, {"arcsin(0,7+0,1+0,2)", 0.0}, {"arcoth(0,7+0,1+0,2)", 0.0},
        {"x^(0,1+0,2+0,7)", -2.0}, // a negative base needs a whole exponent
    };
    for (const Point& p : points) {
        const ReferenceResult r = Read(p.typed, p.x);
        EXPECT_EQ(r.status, ReferenceStatus::boundary)
            << p.typed << " at x = " << p.x << ": " << StatusName(r.status) << " " << r.value;
    }
}

// A sum that cancels keeps the scale of its terms, so that rounding in them is tolerated.
TEST_F(Reference, ScaleOfACancelledSum) {
    const ReferenceResult r = Read("1E10+x-1E10", 0.3);
    ASSERT_EQ(r.status, ReferenceStatus::value);
    EXPECT_EQ(r.value, (1e10 + 0.3) - 1e10);
    EXPECT_GE(r.scale, 1e10);
    EXPECT_GT(std::fabs(r.value - 0.3), 1e-9 * 0.3); // the rounding is visible
    EXPECT_TRUE(ReferenceAgrees(r, 0.3));
    EXPECT_FALSE(ReferenceAgrees(r, 100.3));
}

TEST_F(Reference, ExactValuesAllowNoDeviation) {
    const ReferenceResult r = Read("x*2-1", 0.5);
    ASSERT_EQ(r.status, ReferenceStatus::value);
    EXPECT_TRUE(ReferenceAgrees(r, 0.0));
    EXPECT_FALSE(ReferenceAgrees(r, 1e-300));
}

struct Broken {
    const char* typed;
    const char* where;
};

TEST_F(Reference, NotAFormulaSaysWhere) {
    const std::vector<Broken> cases = {
        {"--x", "column 2"},     {"+-x", "column 2"},       {"2+-3", "column 3"},
        {"x-+x", "column 3"},    {"x^+-x", "column 4"},     {"sin+-x", "column 5"},
        {"||x||", "column 2"},   {"||", "column 2"},        {"|(|x|)|", "column 3"},
        {"x^-(x)", "column 4"},  {"sin |x|", "column 5"},   {"sin sin x", "column 5"},
        {"sin^2 x", "column 4"}, {"arccosh x", "column 7"}, {"area x", "column 2"},
        {"c64", "column 1"},     {"c99x", "column 1"},      {"(x", "at the end"},
        {"x)", "column 2"},      {"", "at the end"},        {"2E", "at the end"},
        {"1E+", "at the end"},   {"xE2", "column 2"},       {"g", "column 1"},
        {"x y", "column 3"},     {"sin", "at the end"},     {"|x", "at the end"},
        {"x*", "at the end"},    {"x\t+1", "column 2"},     {"()", "column 2"},
    };
    for (const Broken& k : cases) {
        const ReferenceResult r = Read(k.typed, 0.5);
        EXPECT_EQ(r.status, ReferenceStatus::not_a_formula) << k.typed;
        EXPECT_NE(r.message.find(k.where), std::string::npos)
            << k.typed << ": " << r.message << ", expected " << k.where;
    }
}

} // namespace
