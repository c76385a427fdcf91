// What the fuzzers found, each input with what it means to the user: the translator
// refuses brackets it cannot pair, and the optimiser keeps the value and the domain
// faults of the formula as it stands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/notation_check.h"
#include "tests/unit/vello_fixture.h"

namespace {

struct SyntaxCase {
    const char* typed;
    int16_t code;
};

// A [ or ] typed as it stands is out of turn where the bars' alternation would not put
// it; bars that cross brackets would be refused by the builder (52).
constexpr SyntaxCase kRefused[] = {
    {"A[[", 0x015B},   // found: translated to +(p01*[[), which no builder can read
    {"[[x]]", 0x015B}, // absolute values cannot be nested
    {"]x[", 0x015D},   {"|x|]", 0x015D},  {"x[x|", 0x015B}, {"(|x)|", 52},  {"|(x|)", 52},
    {"((|x)|)", 52},   {"|x(|)", 0x0F28}, {"|x+(x|)", 52},  {"(x|x)|", 52},
};

TEST(FuzzFindings, TestSyntaxRefusesBracketsItCannotPair) {
    for (const SyntaxCase& k : kRefused) {
        SCOPED_TRACE(k.typed);
        char normal[kStrSize] = {};
        TranslateStr(normal, k.typed);
        EXPECT_EQ(TestSyntax(normal), k.code) << normal;
    }
}

// Bars and brackets that nest properly still translate, and to notations that build.
TEST(FuzzFindings, NestedBarsAndBracketsStillTranslate) {
    std::array<double, 64> zahl{}, konst{};
    std::array<Vello_data, 64> var{};
    InitConst(zahl.data(), konst.data());
    for (const char* typed : {"(|x|)", "|(x)|", "|x|+(|x|)", "|(x+1)*(x-1)|", "[x]", "|x|x|x|"}) {
        SCOPED_TRACE(typed);
        char notation[kStrSize];
        ASSERT_EQ(TranslateString(notation, typed, zahl.data(), konst.data(), 0), 0);
        EXPECT_EQ(NotationFault(notation), "") << notation;
        EXPECT_EQ(StrToStruct(var.data(), 64, notation, zahl.data()), 0) << notation;
    }
}

struct ValueCase {
    const char* typed;
    double x;
    bool defined;
    double y; // when defined
};

// Parameters as the fixture sets them: a = 0 unless given.
const ValueCase kOptimised[] = {
    // found: ((0^x)^0)^e * 0^3 became 1^x * 0, losing the pole of 0^x at x < 0
    {"0^x^00^e0^03", -2.6, false, 0.0},
    // (-2)^x^2 is ((-2)^x)^2, undefined for x = 1/2; not 4^x
    {"(-2)^x^2", 0.5, false, 0.0},
    {"(-2)^x^2", 3.0, true, 64.0},
    {"2^x^3", 2.0, true, 64.0},
    {"x^2^3", 2.0, true, 64.0},
    {"2^x^0.5", 4.0, true, 4.0},
    // found: 1E200*1E200 merged first is inf, and inf*0 is no number; in its own order 0
    {"x*1E200*1E200*0", 0.0, true, 0.0},
    {"x/1E-300/1E-300*0", 0.0, true, 0.0},
    {"x*1E200*1E200", 1E-300, true, 1E100},
    // sums and products are still merged across their other members
    {"2+x+3", 1.0, true, 6.0},
    {"2*x*3/4", 2.0, true, 3.0},
};

class FuzzOptimised : public VelloTest {};

TEST_F(FuzzOptimised, OptimisedAsWritten) {
    for (const ValueCase& k : kOptimised) {
        for (bool optimise : {false, true}) {
            SCOPED_TRACE(std::string(k.typed) + " at x = " + std::to_string(k.x) +
                         (optimise ? ", optimised" : ""));
            bDomainGLOBAL = 0;
            ASSERT_TRUE(Ready(k.typed, optimise));
            ASSERT_EQ(bDomainGLOBAL, 0) << "the optimiser met a math error";
            double y = 0.0;
            CaptureOutput([&] { y = Eval(k.x); }); // 0^x reports its pole as a math error
            bDomainGLOBAL = 0;
            EXPECT_EQ(bDomain, k.defined ? 0 : 1) << "y = " << y;
            if (k.defined) {
                EXPECT_NEAR(y, k.y, 1e-12 * std::fabs(k.y)) << "y = " << y;
            }
        }
    }
}

// The merges that are left shrink the structure as before.
TEST_F(FuzzOptimised, ConstantsOfSumsAndProductsStillMerge) {
    ASSERT_TRUE(Ready("2+x+3", true));
    EXPECT_EQ(Elements(), 3); // x, 5 and the end marker
    ASSERT_TRUE(Ready("2*x*3", true));
    EXPECT_EQ(Elements(), 3);
}

struct NotationCase {
    const char* notation;
    bool kept; // whether the notation keeps every promise of a translation
};

// The checker the fuzzer holds every translation to.
constexpr NotationCase kNotations[] = {
    {"+(z001*(s10s(x)^z002))+(z000*[x])+(z003*x)", true},
    {"+((z000*x))", true},
    {"+s10x", true},
    {"+s21p06", true},
    {"++z001", true},
    {"+(x^s10x)", true},
    {"+[(x^z063)]", true},
    {"+(p01*[[)", false}, // the fuzzer's first finding
    {"+[x+[x]]", false},
    {"+([x)]", false},
    {"+s10(x)", false},
    {"+s10^z002", false},
    {"+s99x", false},
    {"+s10s10x", false},
    {"+z064", false},
    {"+z01", false},
    {"+p07", false},
    {"+p1", false},
    {"+x*", false},
    {"+", false},
    {"x", false},
    {"+xx", false},
    {"+x(x)", false},
    {"+()", false},
    {"+(+)", false},
    {"+x)", false},
    {"+(x", false},
    {"+x-z001", false},
    {"+x++x", false},
    {"+*x", false},
};

TEST(FuzzFindings, NotationChecker) {
    for (const NotationCase& k : kNotations)
        EXPECT_EQ(NotationFault(k.notation).empty(), k.kept)
            << k.notation << ": " << NotationFault(k.notation);
}

} // namespace
