// The optimiser: CalcConst, CalcOperation, CalcMoving, DeleteStruct.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/formula_generator.h"
#include "tests/support/plain_eval.h"
#include "tests/unit/vello_fixture.h"

namespace {

class Optimizer : public VelloTest {};

TEST_F(Optimizer, ExamplePassByPass) {
    Numbers({2.0, 3.0, 0.5});
    Prepare("+(z001*z002)+s10z003");
    EXPECT_EQ(Elements(), 5);
    uint16_t count = 0;

    ASSERT_EQ(CalcConst(var.data(), konst.data()), 0);
    EXPECT_DOUBLE_EQ(var[3].value, std::sin(0.5));
    EXPECT_EQ(var[3].of, kOfStd);
    ASSERT_EQ(CalcOperation(var.data(), 64, &count), 0);
    EXPECT_EQ(count, 1);
    ExpectRows({
        {1, 1, kOpAdd, kOfStd, 0, 0, 0, 6.0},
        {3, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},
        {3, 0, kOpAdd, kOfStd, 0, 0, 0, std::sin(0.5)},
        kEnd,
    });
    ASSERT_EQ(CalcMoving(var.data(), 64, &count), 0);
    EXPECT_EQ(count, 2);
    ExpectRows({{2, 0, kOpAdd, kOfStd, 0, 0, 0, 6.0},
                {2, 0, kOpAdd, kOfStd, 0, 0, 0, std::sin(0.5)},
                kEnd});

    ASSERT_EQ(Pass(count), 0);
    EXPECT_EQ(count, 1);
    ExpectRows({{1, 0, kOpAdd, kOfStd, 0, 0, 0, 6.0 + std::sin(0.5)}, kEnd});

    ASSERT_EQ(Pass(count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Elements(), 2);
    EXPECT_NEAR(var[0].value, 6.479426, 1e-6);
}

TEST_F(Optimizer, MergesNoOperandWhoseFunctionIsStillToBeApplied) {
    Numbers({2.0, 3.0, 0.5});
    Prepare("+(z001*z002)+s10z003");
    const double before = Eval(0.0);
    uint16_t count = 0;
    // The steps without CalcConst, as the console's single steps allow.
    ASSERT_EQ(CalcOperation(var.data(), 64, &count), 0);
    ASSERT_EQ(CalcMoving(var.data(), 64, &count), 0);
    ASSERT_EQ(CalcOperation(var.data(), 64, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Elements(), 3);
    EXPECT_DOUBLE_EQ(Eval(0.0), before);
    EXPECT_NEAR(before, 6.479426, 1e-6);
    // After a failed fold the records behind the failing one keep their functions.
    Numbers({0.0, 2.0, 0.5});
    Prepare("+s13z001+z002+s10z003");
    ASSERT_EQ(CalcConst(var.data(), konst.data()), 30);
    count = 0;
    ASSERT_EQ(CalcOperation(var.data(), 64, &count), 0);
    EXPECT_EQ(count, 0);
}

struct ShapeCase {
    const char* notation;
    std::vector<Row> rows; // after optimising until a pass changes nothing
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << '"' << c.notation << '"';
}

class OptimizedShape : public VelloTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(OptimizedShape, Records) {
    Numbers({2.0, -1.0, 0.5});
    Prepare(GetParam().notation);
    ASSERT_EQ(Optimize(), 0);
    ExpectRows(GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Optimizer, OptimizedShape,
    ::testing::Values(
        ShapeCase{"+x", {{1, 0, kOpAdd, kOfStd, 1, 0, 0, 0.0}, kEnd}},
        // The bracket takes the place of its only member.
        ShapeCase{"+(x)", {{1, 0, kOpAdd, kOfStd, 1, 0, 0, 0.0}, kEnd}},
        ShapeCase{"+s10s(x)", {{1, 0, kOpAdd, kOfSin, 1, 0, 0, 0.0}, kEnd}},
        // Amount brackets stay; two functions cannot share one record.
        ShapeCase{
            "+[x]",
            {{1, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, {2, 0, kOpAdd, kOfAmount, 0, 0, 1, 0.0}, kEnd}},
        ShapeCase{
            "+s10s(s11x)",
            {{1, 1, kOpAdd, kOfCos, 1, 0, 0, 0.0}, {2, 0, kOpAdd, kOfSin, 0, 0, 1, 0.0}, kEnd}},
        // A whole constant exponent is multiplied out, others stay powers.
        ShapeCase{
            "+(x^z001)",
            {{2, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, {2, 1, kOpExp, kOfStd, 0, 0, 0, 2.0}, kEnd}},
        ShapeCase{
            "+(x^z002)",
            {{2, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, {2, 1, kOpExn, kOfStd, 0, 0, 0, -1.0}, kEnd}},
        ShapeCase{
            "+(x^z003)",
            {{2, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, {2, 1, kOpPow, kOfStd, 0, 0, 0, 0.5}, kEnd}},
        // Divided twice: one division by the product.
        ShapeCase{
            "+(x/z001/z001)",
            {{2, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, {2, 1, kOpDiv, kOfStd, 0, 0, 0, 4.0}, kEnd}},
        ShapeCase{
            "+(x/z001*z003)",
            {{2, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, {2, 1, kOpDiv, kOfStd, 0, 0, 0, 4.0}, kEnd}},
        // A power chain keeps both exponents: (x^2)^-1 is not x^(2^-1).
        ShapeCase{"+(x^z001^z002)",
                  {{3, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0},
                   {3, 1, kOpExp, kOfStd, 0, 0, 0, 2.0},
                   {3, 1, kOpExn, kOfStd, 0, 0, 0, -1.0},
                   kEnd}},
        // A constant base takes the exponent: (2^-1)^x.
        ShapeCase{
            "+(z001^z002^x)",
            {{2, 1, kOpAdd, kOfStd, 0, 0, 0, 0.5}, {2, 1, kOpPow, kOfStd, 1, 0, 0, 0.0}, kEnd}},
        ShapeCase{"+(z001*x)+z002+z003",
                  {{2, 1, kOpAdd, kOfStd, 0, 0, 0, 2.0},
                   {2, 1, kOpMul, kOfStd, 1, 0, 0, 0.0},
                   {4, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},
                   {4, 0, kOpAdd, kOfStd, 0, 0, 0, -0.5},
                   kEnd}}));

// A parameter not yet set is no constant: the optimiser leaves it, its function and its
// power alone, so that the value given later meets them (optimised first, set after).
TEST_F(Optimizer, ParameterSetAfterTheOptimiserKeepsItsFunctionAndPower) {
    const double a = 1.5, x = 2.0;
    const struct {
        const char* notation;
        double y;
    } cases[] = {
        {"+(x^p01)", std::pow(x, a)},
        {"+s10p01", std::sin(a)},
        {"+s20s(p01)", std::log(a)},
        {"+(z001*p01)+(x^(p01*z001))", 2 * a + std::pow(x, 2 * a)},
        {"+(p01^z001)+s11p01", a * a + std::cos(a)},
    };
    Numbers({2.0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notation);
        ASSERT_EQ(Build(c.notation), 0);
        ASSERT_EQ(SortStruct(var.data()), 0);
        ASSERT_EQ(Optimize(), 0);
        ASSERT_EQ(GetParameter(var.data(), parameter.data()), 1);
        parameter[0].value = a;
        ASSERT_EQ(SetParameter(var.data(), parameter.data()), 1);
        EXPECT_NEAR(Eval(x), c.y, 1e-12);
        EXPECT_EQ(bDomain, 0);
        ASSERT_EQ(Optimize(), 0); // and once more, now that the value is known
        EXPECT_NEAR(Eval(x), c.y, 1e-12);
    }
}

TEST_F(Optimizer, FirstPassOfAFormulaWithoutConstantsCountsNothing) {
    Prepare("+(x*x)+s10x");
    const auto before = var;
    uint16_t count = 99;
    ASSERT_EQ(Pass(count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(SameRecords(var.data(), before.data(), Elements()));
}

// An exponent that is a bracket becomes EXP only in the pass after the bracket has been
// collapsed to a constant.
TEST_F(Optimizer, BracketExponentBecomesExpOnePassLater) {
    Numbers({1.0});
    Prepare("+(x^(z001+z001))");
    uint16_t count = 0;
    ASSERT_EQ(Pass(count), 0);
    EXPECT_EQ(count, 2);
    ExpectRows({
        {2, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0},
        {2, 1, kOpPow, kOfStd, 0, 0, 0, 2.0},
        {3, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},
        kEnd,
    });
    ASSERT_EQ(Pass(count), 0);
    EXPECT_EQ(var[1].op, kOpExp);
}

TEST_F(Optimizer, DivisionByTheConstantZero) {
    Numbers({1.0, 0.0});
    Prepare("+(z001/z002)");
    const auto before = var;
    uint16_t count = 0;
    EXPECT_EQ(CalcOperation(var.data(), 64, &count), kErrCalcDiv);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(SameRecords(var.data(), before.data(), Elements()));

    Prepare("+(x/z002)");
    const auto xOverZero = var;
    EXPECT_EQ(CalcOperation(var.data(), 64, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(SameRecords(var.data(), xOverZero.data(), Elements()));
}

TEST_F(Optimizer, FailingFunctionLeavesEarlierRecordsFolded) {
    Numbers({0.0, 0.5});
    Prepare("+s10z002+s13z001");
    EXPECT_EQ(CalcConst(var.data(), konst.data()), kErrCalcCot);
    EXPECT_EQ(var[0].of, kOfStd);
    EXPECT_DOUBLE_EQ(var[0].value, std::sin(0.5));
    EXPECT_EQ(var[1].of, kOfCot);
    EXPECT_EQ(var[1].value, 0.0);
}

TEST_F(Optimizer, ConstantFunctionValues) {
    const struct {
        int16_t of;
        double v;
        double expected;
    } cases[] = {
        {kOfAmount, -2.5, 2.5},
        {kOfSgn, -3.0, -1.0},
        {kOfSgn, 0.0, 0.0},
        {kOfSgn, 0.1, 1.0},
        {kOfCot, 1.0, 1.0 / std::tan(1.0)},
        {kOfArccot, 1.0, std::numbers::pi / 4},
        {kOfLog, 100.0, 2.0},
        {kOfArcsin, 1.0, std::asin(1.0)},
        {kOfCoth, 2.0, 1.0 / std::tanh(2.0)},
        {kOfArtanh, 0.5, 0.5 * std::log(3.0)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetStruct(var.data(), 0, 1, 0, kOpAdd, c.of, 0, 0, 0, c.v), 1);
        SetStruct(var.data(), 1, 0, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0);
        var[1].number = -1;
        ASSERT_EQ(CalcConst(var.data(), konst.data()), 0) << c.of;
        EXPECT_NEAR(var[0].value, c.expected, 1e-15) << c.of;
        EXPECT_EQ(var[0].of, kOfStd);
    }
}

// Every code of the optimiser from an input the user can type, run as the console's
// complete optimisation does.
TEST_F(Optimizer, ErrorCodesFromTypedFormulas) {
    const struct {
        const char* formula;
        int16_t code;
    } cases[] = {
        {"cot 0", 30},        {"x+ln 0", 31},       {"lg(-1)", 32},      {"arcsin 2", 33},
        {"arccos(-1.5)", 34}, {"coth 0", 35},       {"arcosh 0,99", 36}, {"artanh 1", 37},
        {"x+artanh(-2)", 37}, {"x^artanh(-1)", 37}, {"arcoth(0,5)", 38}, {"x+arcoth(-1)", 38},
        {"x*(1/0)", 40},      {"ln(2-2)*x", 31},    {"2x/(3-3)", 40},
    };
    for (const auto& c : cases) {
        char notation[kStrSize];
        ASSERT_EQ(TranslateString(notation, c.formula, zahl.data(), konst.data(), 0), 0)
            << c.formula;
        Prepare(notation);
        EXPECT_EQ(Optimize(), c.code) << c.formula << " " << notation;
    }
}

TEST_F(Optimizer, UnknownFunctionCode) {
    Numbers({1.0});
    Prepare("+s99z001");
    EXPECT_EQ(CalcConst(var.data(), konst.data()), kErrCalcOf);
    EXPECT_EQ(var[0].of, 99);
}

// arsinh of a tiny constant is that constant, not 0: 1/arsinh 1E-20 is 1E20, and the
// optimiser folds it without a division by zero. And x c^arsinh x at -1E9, with c = 2.25:
// arsinh(-1E9) = -ln(2E9) - 1/(4E18) = -21.416413017506358, no math error.
TEST_F(Optimizer, InverseHyperbolicKnockOns) {
    ASSERT_TRUE(Ready("1/arsinh 1E-20", true));
    EXPECT_EQ(Elements(), 2) << "folded into one number";
    EXPECT_DOUBLE_EQ(Eval(0.0), 1e20);
    EXPECT_EQ(bDomain, 0);
    parameter[2].value = 2.25;
    for (bool optimise : {false, true}) {
        ASSERT_TRUE(Ready("xc^arsinh x", optimise));
        EXPECT_NEAR(Eval(-1e9), -1e9 * std::pow(2.25, -21.416413017506358), 1e-9);
        EXPECT_EQ(bDomain, 0);
        EXPECT_EQ(bDomainGLOBAL, 0);
    }
}

// A constant part whose evaluation meets a math error is not folded: it stays, so that
// every evaluation of the optimised structure flags it and prints its line, as the
// unoptimised one does; and the optimiser itself prints nothing and leaves bDomainGLOBAL
// alone. Typed formulas at x = 2.
TEST_F(Optimizer, MathErrorsAreNotFolded) {
    const struct {
        const char* formula;
        const char* line; // what each evaluation of the optimised structure prints
    } cases[] = {
        {"x*sinh 1000", "OVERFLOW:sinh"},
        {"x+cos(-3E8)", "PLOSS:cos"},
        {"x+0^-1", nullptr},       // multiplied out (EXN), 0 is refused without a report
        {"x+(-8)^(1/3)", nullptr}, // refused by POW's own test, no report
        {"x*2^2000", "OVERFLOW:pow"},
        {"x+sin(1E300)", "TLOSS:sin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        char notation[kStrSize];
        ASSERT_EQ(TranslateString(notation, c.formula, zahl.data(), konst.data(), 0), 0);
        Prepare(notation);
        const std::string plain = CaptureOutput([&] { Eval(2.0); });
        ASSERT_EQ(bDomain, 1) << "undefined without the optimiser";
        bDomainGLOBAL = 0;
        const std::string folding = CaptureOutput([&] { ASSERT_EQ(Optimize(), 0); });
        EXPECT_EQ(folding, "");
        EXPECT_EQ(bDomainGLOBAL, 0);
        const std::string optimised = CaptureOutput([&] { Eval(2.0); });
        EXPECT_EQ(bDomain, 1) << "and with it";
        if (c.line != nullptr) {
            EXPECT_EQ(optimised, plain);
            EXPECT_NE(optimised.find(c.line), std::string::npos) << optimised;
        } else {
            EXPECT_EQ(optimised, "");
        }
        bDomainGLOBAL = 0;
    }
}

// The parts that do not fail around the one that does are still folded: 2 * 3 and the
// sine of 0.5 become numbers, sinh 1000 keeps its function.
TEST_F(Optimizer, FoldsAroundAMathError) {
    char notation[kStrSize];
    ASSERT_EQ(TranslateString(notation, "2*3*x+sinh 1000+sin 0,5", zahl.data(), konst.data(), 0),
              0);
    Prepare(notation);
    ASSERT_EQ(Optimize(), 0);
    int functions = 0;
    for (int i = 0; i < Elements() - 1; ++i)
        functions += var[i].of != kOfStd;
    EXPECT_EQ(functions, 1);
    CaptureOutput([&] { Eval(1.0); });
    EXPECT_EQ(bDomain, 1);
    bDomainGLOBAL = 0;
}

// Random formulas, some with a constant part that fails in the math library added: the
// optimised structure flags exactly where the unoptimised one does, at every x, except
// where the whole-power rule changes the answer (a power by a constant whole exponent,
// multiplied out, which is why x^0 at 0 is 1 optimised). That exception is told by the
// plain reading of the unoptimised structure once as written and once with its whole
// powers multiplied out: where the two differ in their flags, the rule applies.
TEST_F(Optimizer, OptimisedFlagsAgreeWithUnoptimised) {
    constexpr double kParams[kParameterCount] = {1.5, -0.7, 2.25, 0.3, 3.1, -2.4};
    for (int k = 0; k < kParameterCount; ++k)
        parameter[k].value = kParams[k];
    const char* const kFailing[] = {"",        "+sinh 1000",  "*cos(-3E8)",  "+0^-1",
                                    "*2^2000", "-sin(1E300)", "+cosh(-800)", "/x^artanh 0,5"};
    constexpr double kXs[] = {-2.6, -1.0, -0.35, 0.0, 0.5, 1.0, 2.0, 3.3, 800.0, -1e9};
    ov_test::FormulaGenerator gen(777);
    int compared = 0, flagged = 0, kept = 0, whole = 0;
    std::vector<std::string> failures;
    for (int draw = 0; draw < 3000; ++draw) {
        const std::string typed = gen.Next() + kFailing[draw % std::size(kFailing)];
        if (!Ready(typed, false)) continue;
        const std::array<Vello_data, 64> plain = var;
        if (!Ready(typed, true)) continue;
        std::array<Vello_data, 64> optimised = var, written = plain;
        for (int i = 0; optimised[i].number != -1; ++i)
            kept += optimised[i].of != kOfStd && optimised[i].xf == 0 && optimised[i].zf == 0;
        CaptureOutput([&] { // the math-error hook prints
            for (double x : kXs) {
                int16_t d[4] = {}, p[4] = {};
                double y = 0.0;
                bDomainGLOBAL = 0;
                PlainCalcX(written.data(), x, &y, {&d[0], &p[0]}, konst.data());
                bDomainGLOBAL = 0;
                PlainCalcXWholePowers(written.data(), x, &y, {&d[1], &p[1]}, konst.data());
                bDomainGLOBAL = 0;
                ov_CalcX(written.data(), x, &y, {&d[2], &p[2]}, konst.data());
                bDomainGLOBAL = 0;
                ov_CalcX(optimised.data(), x, &y, {&d[3], &p[3]}, konst.data());
                if (d[0] != d[1]) {
                    ++whole;
                    continue;
                }
                ++compared;
                flagged += d[2];
                if (d[3] != d[2] && failures.size() < 20)
                    failures.push_back("\"" + typed + "\" at x = " + std::to_string(x) +
                                       (d[2] ? ": undefined" : ": defined") +
                                       " unoptimised, not optimised");
            }
        });
    }
    bDomainGLOBAL = 0;
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
    EXPECT_GT(compared, 10000);
    EXPECT_GT(flagged, compared / 10);
    EXPECT_GT(kept, 500) << "constant parts left unfolded";
    EXPECT_GT(whole, 0);
    std::printf("%d points compared, %d undefined, %d by the whole-power rule; %d unfolded\n",
                compared, flagged, whole, kept);
}

// After 70 the structure is as it was: no record merged or moved while still present,
// so that a caller that goes on evaluating it gets the formula's value.
TEST_F(Optimizer, HeapFailureInCalcOperation) {
    Numbers({2.0, 3.0});
    Prepare("+(z001*z002)");
    const auto before = var;
    uint16_t count = 0;
    {
        FailAllocation fail(1);
        EXPECT_EQ(CalcOperation(var.data(), 64, &count), kErrMemory);
    }
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(SameRecords(var.data(), before.data(), 64));
    EXPECT_EQ(Eval(0.0), 6.0);
}

TEST_F(Optimizer, HeapFailureInCalcMoving) {
    Prepare("+(x)");
    const auto before = var;
    uint16_t count = 0;
    {
        FailAllocation fail(1);
        EXPECT_EQ(CalcMoving(var.data(), 64, &count), kErrMemory);
    }
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(SameRecords(var.data(), before.data(), 64));
    EXPECT_EQ(Eval(5.0), 5.0);
}

TEST_F(Optimizer, HeapFailureInDeleteStruct) {
    Prepare("+x+x+x");
    var[1].prio = -1;
    const auto before = var;
    {
        FailAllocation fail(1);
        EXPECT_EQ(DeleteStruct(var.data(), 64, 1), kErrMemory);
    }
    EXPECT_TRUE(SameRecords(var.data(), before.data(), 64));
}

TEST_F(Optimizer, DeleteStruct) {
    Prepare("+(x*x)+(x+x)"); // sorted: x x x x ( ( end
    const auto sorted = var;
    EXPECT_EQ(DeleteStruct(var.data(), 64, 2), 0); // not marked: nothing happens
    EXPECT_EQ(DeleteStruct(var.data(), 64, 6), 0); // the end marker
    EXPECT_EQ(DeleteStruct(var.data(), 64, -1), 0);
    EXPECT_TRUE(SameRecords(var.data(), sorted.data(), 64));

    var[2].prio = -1;
    ASSERT_EQ(DeleteStruct(var.data(), 64, 2), 0);
    ExpectRows({
        {3, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0},
        {3, 1, kOpMul, kOfStd, 1, 0, 0, 0.0},
        {4, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0},
        {5, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},
        {5, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},
        kEnd,
    });
}

TEST_F(Optimizer, StructureWithoutEndMarkerInsideItsCapacity) {
    Prepare("+x+x+x");
    uint16_t count = 0;
    EXPECT_EQ(CalcOperation(var.data(), 3, &count), kErrRecords);
    EXPECT_EQ(CalcMoving(var.data(), 3, &count), kErrRecords);
    EXPECT_EQ(DeleteStruct(var.data(), 3, 0), kErrRecords);
    EXPECT_EQ(CalcOperation(var.data(), 4, &count), 0);
}

} // namespace
