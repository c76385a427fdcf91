// The evaluator ov_CalcX.
#include <cmath>
#include <numbers>
#include <string>

#include "tests/support/capture.h"
#include "tests/unit/vello_fixture.h"

namespace {

class Evaluator : public VelloTest {
  protected:
    // Every accumulator is at rest.
    void ExpectAtRest() const {
        for (int i = 0; i < Elements(); ++i)
            if (var[i].zf != 0) {
                EXPECT_EQ(var[i].value, 0.0) << "record " << i;
            }
    }
};

TEST_F(Evaluator, EmptyStructure) {
    Prepare("");
    EXPECT_EQ(Eval(3.0), 0.0);
    EXPECT_EQ(bDomain, 0);
    EXPECT_EQ(bPaint, 0);
}

TEST_F(Evaluator, RepeatedCallsLeaveTheStructureAtRest) {
    Numbers({2.0});
    Prepare("+(z001*(x+[x]))+x");
    const auto before = var;
    EXPECT_EQ(Eval(-1.5), -1.5);
    EXPECT_TRUE(SameRecords(var.data(), before.data(), Elements()));
    EXPECT_EQ(Eval(-1.5), -1.5);
    EXPECT_EQ(Eval(2.0), 10.0);
    ExpectAtRest();
    Prepare("+x");
    EXPECT_EQ(Eval(0.75), 0.75);
    EXPECT_EQ(Eval(0.75), 0.75);
    ExpectAtRest();
}

struct EvalCase {
    const char* notation;
    bool optimize;
    double x;
    double y;       // checked when the point is defined
    int16_t domain; // expected bDomain
    int16_t paint;  // expected bPaint with bExtPaint set
};

void PrintTo(const EvalCase& c, std::ostream* os) {
    *os << '"' << c.notation << '"' << (c.optimize ? " optimised" : "") << " at " << c.x;
}

class EvalCases : public VelloTest, public ::testing::WithParamInterface<EvalCase> {};

TEST_P(EvalCases, ValueAndFlags) {
    const EvalCase& c = GetParam();
    Numbers({1.0, 0.0, 0.5, 3.0, -2.0, 2.5});
    for (int16_t ext : {0, 1}) {
        bExtPaint = ext;
        Prepare(c.notation);
        if (c.optimize) {
            ASSERT_EQ(Optimize(), 0);
        }
        const double y = Eval(c.x);
        EXPECT_EQ(bDomain, c.domain) << c.notation << " at " << c.x;
        EXPECT_EQ(bPaint, ext ? c.paint : 0) << c.notation << " at " << c.x;
        if (!c.domain) {
            EXPECT_NEAR(y, c.y, 1e-15 * std::fabs(c.y)) << c.notation << " at " << c.x;
        }
    }
}

// Slots: z001 1, z002 0, z003 0.5, z004 3, z005 -2, z006 2.5.
INSTANTIATE_TEST_SUITE_P(
    Evaluator, EvalCases,
    ::testing::Values(
        EvalCase{"+s20x", false, 0.0, 0.0, 1, 1},  // ln at 0: a pole
        EvalCase{"+s21x", false, -1.0, 0.0, 1, 1}, // log below 0
        EvalCase{"+s20x", false, 1.0, 0.0, 0, 0}, EvalCase{"+(z001/x)", false, 0.0, 0.0, 1, 1},
        EvalCase{"+(z002/x)", false, 0.0, 0.0, 1, 0}, // 0/0 is no pole
        EvalCase{"+(x^z003)", false, -2.0, 0.0, 1, 0},
        EvalCase{"+(x^z004)", false, -2.0, -8.0, 0, 0},
        EvalCase{"+(x^z004)", true, -2.0, -8.0, 0, 0},
        EvalCase{"+(x^z002)", false, 0.0, 0.0, 1, 0}, // 0^0 with POW
        EvalCase{"+(x^z002)", true, 0.0, 1.0, 0, 0},  // and multiplied out: EXP
        EvalCase{"+(x^z005)", true, 2.0, 0.25, 0, 0}, // EXN
        EvalCase{"+(x^z005)", true, 0.0, 0.0, 1, 0}, EvalCase{"+(x^z005)", false, -2.0, 0.25, 0, 0},
        EvalCase{"+s15x", false, 1.0, M_PI / 2, 0, 0},
        EvalCase{"+s15x", false, -1.0, -M_PI / 2, 0, 0}, EvalCase{"+s16x", false, 1.0, 0.0, 0, 0},
        EvalCase{"+s16x", false, 1.5, 0.0, 1, 0},
        // The inverse hyperbolic functions are defined where mathematics defines them;
        // artanh and arcoth run off to infinity at the edges of their domains: poles.
        EvalCase{"+s36x", false, 1.0, 0.0, 0, 0}, // arcosh at exactly 1
        EvalCase{"+s36x", false, 0.999, 0.0, 1, 0},
        EvalCase{"+s36x", false, 2.0, std::log(2.0 + std::sqrt(3.0)), 0, 0},
        EvalCase{"+s37x", false, 0.5, 0.5 * std::log(3.0), 0, 0},
        EvalCase{"+s37x", false, -0.5, -0.5 * std::log(3.0), 0, 0},
        EvalCase{"+s37x", false, 1.0, 0.0, 1, 1}, EvalCase{"+s37x", false, -1.0, 0.0, 1, 1},
        EvalCase{"+s37x", false, -2.0, 0.0, 1, 1},
        EvalCase{"+s38x", false, -2.0, -0.5 * std::log(3.0), 0, 0}, // arcoth below -1
        EvalCase{"+s38x", false, 3.0, 0.5 * std::log(2.0), 0, 0},
        EvalCase{"+s38x", false, 1.0, 0.0, 1, 1}, EvalCase{"+s38x", false, -1.0, 0.0, 1, 1},
        EvalCase{"+s38x", false, 0.0, 0.0, 1, 1},
        EvalCase{"+s13x", false, 0.0, 0.0, 1, 1}, // cot at 0: a pole
        EvalCase{"+s33x", false, 0.0, 0.0, 1, 0}, // coth at 0
        EvalCase{"+s33z002", false, 1.0, 0.0, 1, 0},
        EvalCase{"+s33x", false, 1.0, 1.0 / std::tanh(1.0), 0, 0},
        EvalCase{"+s18x", false, 1.0, std::numbers::pi / 4, 0, 0},
        EvalCase{"+s05x", false, -0.1, -1.0, 0, 0}, EvalCase{"+s05x", false, 0.0, 0.0, 0, 0},
        EvalCase{"+[x]", false, -2.5, 2.5, 0, 0},
        EvalCase{"+s99z004", false, 1.0, 3.0, 0, 0}, // a code without a function
        // EXP and EXN multiply ceil(|v|) times; large exponents go to pow.
        EvalCase{"+(x^z006)", true, 2.0, std::pow(2.0, 2.5), 0, 0}));

// A failing x record combines what the previous record left in the operand, which
// starts at 0.0.
TEST_F(Evaluator, OperandOfAFailingXRecord) {
    Numbers({5.0});
    Prepare("+s15x");
    EXPECT_EQ(Eval(2.0), 0.0);
    EXPECT_EQ(bDomain, 1);
    Prepare("+z001+s15x");
    EXPECT_EQ(Eval(2.0), 10.0);
    EXPECT_EQ(bDomain, 1);
}

TEST_F(Evaluator, GlobalDomainFlagOnEntry) {
    Prepare("+x");
    bDomainGLOBAL = 1;
    EXPECT_EQ(Eval(2.0), 2.0);
    EXPECT_EQ(bDomain, 1);
    EXPECT_EQ(Eval(3.0), 3.0);
    EXPECT_EQ(bDomain, 1);
    bDomainGLOBAL = 0;
    Eval(3.0);
    EXPECT_EQ(bDomain, 0);
}

TEST_F(Evaluator, MathLibraryErrorSetsDomain) {
    Prepare("+s30x"); // sinh(1000) overflows
    double y = 1.0;
    const std::string out = CaptureOutput([&] { y = Eval(1000.0); });
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(bDomain, 1);
    EXPECT_NE(out.find("OVERFLOW:sinh"), std::string::npos) << out;
}

// Writes a structure of one x record and a constant exponent with the given op.
void PowerStructure(Vello_data* var, int16_t op, double exponent) {
    SetStruct(var, 0, 2, 0, kOpAdd, kOfStd, 1, 0, 0, 0.0);
    SetStruct(var, 1, 2, 0, op, kOfStd, 0, 0, 0, exponent);
    SetStruct(var, 2, 0, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0);
    var[2].number = -1;
}

TEST_F(Evaluator, WholePowersMultipliedOut) {
    const struct {
        int16_t op;
        double exponent;
        double x;
        double y;
    } cases[] = {
        {kOpExp, 3.0, 1.5, 1.5 * 1.5 * 1.5},
        {kOpExp, 2.5, 2.0, 8.0}, // ceil(2.5) multiplications
        {kOpExp, 0.0, 7.0, 1.0},
        {kOpExp, -3.0, 7.0, 1.0}, // no multiplication for v <= 0
        {kOpExn, -2.5, 2.0, 0.125},
        {kOpExn, -1.0, 4.0, 0.25},
        {kOpExp, 64.0, -1.0, 1.0},
        {kOpExp, 65.0, -1.0, -1.0},
        // Beyond the 16-bit counter and far beyond: pow, without a hang or a stall.
        {kOpExp, 40000.0, 1.0, 1.0},
        {kOpExp, 40001.0, -1.0, -1.0},
        {kOpExp, 1e9, 1.0, 1.0},
        {kOpExp, 100000.0, 1.0001, std::pow(1.0001, 100000.0)},
        {kOpExp, 100000.5, 1.0001, std::pow(1.0001, 100001.0)},
        {kOpExn, -40000.0, -1.0, 1.0},
        {kOpExn, -1e9, 1.0, 1.0},
        {kOpExn, -100000.0, 1.0001, std::pow(1.0001, -100000.0)},
        {kOpExp, INFINITY, 0.5, 0.0},
        {kOpExn, -INFINITY, 2.0, 0.0},
        {kOpExp, NAN, 3.0, 1.0}, // no multiplication at all
        {kOpExn, NAN, 3.0, 1.0},
    };
    for (const auto& c : cases) {
        PowerStructure(var.data(), c.op, c.exponent);
        EXPECT_NEAR(Eval(c.x), c.y, 1e-13 * std::fabs(c.y)) << c.op << " " << c.exponent;
        EXPECT_EQ(bDomain, 0);
    }
}

TEST_F(Evaluator, LargeWholeExponentFromATypedFormula) {
    char notation[kStrSize];
    ASSERT_EQ(TranslateString(notation, "x^40000", zahl.data(), konst.data(), 0), 0);
    Prepare(notation);
    ASSERT_EQ(Optimize(), 0);
    ASSERT_EQ(var[1].op, kOpExp);
    EXPECT_EQ(Eval(-1.0), 1.0);
    EXPECT_NEAR(Eval(1.00001), std::pow(1.00001, 40000.0), 1e-12 * std::pow(1.00001, 40000.0));
    EXPECT_EQ(bDomain, 0);
}

// Up to the bound an overflow of the multiplied-out power is the double's infinity;
// beyond it pow reports the overflow through matherr, as for POW.
TEST_F(Evaluator, OverflowOfAWholePower) {
    const struct {
        const char* formula;
        double x;
        bool bReported;
    } cases[] = {{"x^1000", 10.0, true}, {"x^3", 1e200, false}};
    for (const auto& c : cases) {
        char notation[kStrSize];
        ASSERT_EQ(TranslateString(notation, c.formula, zahl.data(), konst.data(), 0), 0);
        Prepare(notation);
        ASSERT_EQ(Optimize(), 0);
        ASSERT_EQ(var[1].op, kOpExp) << c.formula;
        double y = 0.0;
        const std::string out = CaptureOutput([&] { y = Eval(c.x); });
        EXPECT_EQ(bDomain, c.bReported ? 1 : 0) << c.formula;
        EXPECT_EQ(out.find("OVERFLOW:pow") != std::string::npos, c.bReported) << c.formula;
        EXPECT_EQ(y, c.bReported ? 0.0 : INFINITY) << c.formula;
        bDomainGLOBAL = 0;
    }
}

TEST_F(Evaluator, AllocatesNothing) {
    Numbers({2.0, 3.0});
    Prepare("+(z001*(s10s(x)^z002))+[x]+s20x");
    const long before = plat::ov_alloc_count();
    for (int i = 0; i < 1000; ++i)
        Eval(0.001 * i + 0.5);
    EXPECT_EQ(plat::ov_alloc_count(), before);
}

} // namespace
