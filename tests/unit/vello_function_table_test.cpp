// The one row per function code against what the translator, the function steps and the
// optimiser do with that code.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <numbers>
#include <string>
#include <vector>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello.h"
#include "structure/ov_vello_function.h"

// A row prints as its name, so that the listing of the tests reads.
namespace vello {
void PrintTo(const FunctionCode& f, std::ostream* os) {
    *os << (f.name != nullptr ? f.name : "(no name)") << " (code " << f.of << ")";
}
} // namespace vello

namespace {

using vello::FnResult;
using vello::FunctionCode;

class FunctionRow : public ::testing::TestWithParam<FunctionCode> {};
class TypedFunctionRow : public FunctionRow {};

// A name the listing prints is the name a user types: sin x becomes +s10x.
TEST_P(TypedFunctionRow, NameIsTheTypedName) {
    const FunctionCode& f = GetParam();
    double zahl[kZahlSize];
    double konst[kConstCount];
    InitConst(zahl, konst);
    char notation[kStrSize];
    const std::string typed = std::string(f.name) + " x";
    ASSERT_EQ(ov_TranslateString(notation, typed.c_str(), zahl, konst), 0) << typed;
    char expected[16];
    std::snprintf(expected, sizeof expected, "+s%02dx", f.of);
    EXPECT_STREQ(notation, expected) << typed;
    EXPECT_STREQ(FunctionName(f.of), f.name);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kAbove1 = 1.0 + DBL_EPSILON;
constexpr double kBelow1 = 1.0 - DBL_EPSILON / 2;
constexpr double kPi = std::numbers::pi;

// The arguments where functions turn: signed zeros, the edges of every domain and a step
// beside them, subnormals, the largest doubles and where exp overflows, pi / 2 and pi,
// infinities and NaN.
constexpr double kSweep[] = {
    0.0,     -0.0,     0.5,      -0.5,   1.0,     -1.0,    2.0,      -2.0,  kAbove1,
    kBelow1, -kAbove1, -kBelow1, 1e-310, -1e-310, DBL_MIN, -DBL_MIN, 1e300, -1e300,
    DBL_MAX, -DBL_MAX, 710.0,    -710.0, kPi / 2, kPi,     kInf,     -kInf, kNaN,
};

// A function that never fails gives a value at every argument; one that fails gives its
// row's failure and no other, somewhere in the sweep, and CalcConst refuses such a
// constant with the row's code; one that calls no math library reports no math error.
TEST_P(FunctionRow, FailureAndCallsAsTheStepBehaves) {
    const FunctionCode& f = GetParam();
    double zahl[kZahlSize];
    double konst[kConstCount];
    InitConst(zahl, konst);
    mathlib::ErrorCapture capture;
    bool bFailed = false;
    for (double a : kSweep) {
        double v = 0.0;
        const FnResult r = vello::ApplyFunction(f.of, a, konst[kConstPi] / 2, v);
        if (r == FnResult::ok) continue;
        EXPECT_EQ(r, f.failure) << "at " << a;
        bFailed = true;
        Vello_data var[2];
        SetStruct(var, 0, 1, 0, kOpAdd, f.of, 0, 0, 0, a);
        SetStruct(var, 1, 0, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0);
        var[1].number = -1;
        EXPECT_EQ(CalcConst(var, konst), f.calcError) << "at " << a;
    }
    EXPECT_EQ(bFailed, !vello::NeverFails(f.of));
    if (!f.calls) {
        EXPECT_EQ(capture.count(), 0);
    }
}

// std is no function to type, and amount is typed as |x|.
std::vector<FunctionCode> TypedRows() {
    std::vector<FunctionCode> rows;
    for (const FunctionCode& f : vello::kFunctions)
        if (f.of != kOfStd && f.of != kOfAmount) rows.push_back(f);
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<FunctionCode>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryCode, FunctionRow, ::testing::ValuesIn(vello::kFunctions), RowName);
INSTANTIATE_TEST_SUITE_P(EveryTypedCode, TypedFunctionRow, ::testing::ValuesIn(TypedRows()),
                         RowName);

// A code without a row has no name, no function, and CalcConst does not know it.
TEST(FunctionRows, CodeWithoutRow) {
    EXPECT_EQ(FunctionName(14), nullptr);
    double v = 1.0;
    EXPECT_EQ(vello::ApplyFunction(14, 0.5, std::numbers::pi / 2, v), FnResult::unknown);
    EXPECT_EQ(vello::FunctionOf(14).calcError, kErrCalcOf);
    EXPECT_FALSE(vello::NeverFails(14));
}

} // namespace
