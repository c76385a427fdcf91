// Stage outputs of the translator: one row per formula and stage.
#include <gtest/gtest.h>

#include <numbers>

#include "../support/kora_run.h"

namespace {

// One row pins the text as it stands after one stage, with the stages before it already applied.
// The same formula can thus appear several times: "2x" is "+z001x" after kTranslateNegX and
// "+z001*x" after kTranslateAddMul.
struct StageCase {
    const char* formula;
    // Used both as an index into the stage outputs and in an order comparison with the failing
    // stage, so the enumerators have to follow the order in which the stages run.
    Stage stage;
    // The text begins with the sign put in front of the formula, so "x" is expected as "+x". A
    // signed number takes its minus into the number table and leaves a plus behind: "-3x" becomes
    // "++z001x" with -3.0 in slot 1.
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StageCase. Without it a failing row would be shown as the raw bytes of the struct. The stage
// prints as its zero-based number, one less than the stage that ov_translate_info reports.
void PrintTo(const StageCase& c, std::ostream* os) {
    *os << '"' << c.formula << "\" stage " << c.stage;
}

// Carries no state and exists to bind the row type to the test body. The six tables from
// WorkedExample to Chains share it, and each row becomes a test of its own, so one failing row
// does not hide the next. Rows are named by their index, so inserting one renumbers those after
// it.
class StageOutput : public testing::TestWithParam<StageCase> {};

// The run starts from the typed formula, not from the output of the previous stage, so a change in
// an early stage can fail rows of many later ones. When that happens, the row with the lowest
// stage is the place to start.
TEST_P(StageOutput, IsAsExpected) {
    const StageCase& c = GetParam();
    const KoraRun r = RunStages(c.formula);
    // A failure in a later stage is allowed, because some rows show how a formula looks before it
    // is refused: "||x||" is normalised to "+[]x[]" and then stopped by the syntax test with code
    // 51. A failure before the wanted stage ends the test here, as there is no output to compare.
    ASSERT_TRUE(r.failed_stage < 0 || r.failed_stage >= c.stage)
        << "failed early at stage " << r.failed_stage << " with code " << r.code;
    // The whole text has to match, brackets that look redundant included. "-x" is "+(z000*x)"
    // after kTranslateNegX and "+((z000*x))" after kTranslateMulDiv, since the product gets a pair
    // of its own around the one already there.
    EXPECT_EQ(r.out[c.stage], c.expected);
}

// The worked example through every stage.
INSTANTIATE_TEST_SUITE_P(
    WorkedExample, StageOutput,
    testing::Values(
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslateStr, "+2sin(x)^2-[x]+3.5E-2x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslateLog, "+2sin(x)^2-[x]+3.5E-2x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslateNumber, "+z001sin(x)^z002-[x]+z003x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslate10Exp, "+z001sin(x)^z002-[x]+z003x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslateParameter, "+z001sin(x)^z002-[x]+z003x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslateNegX, "+z001sin(x)^z002+z000*[x]+z003x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslateAddMul,
                  "+z001*sin(x)^z002+z000*[x]+z003*x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslateFunction,
                  "+z001*s10s(x)^z002+z000*[x]+z003*x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslatePow,
                  "+z001*(s10s(x)^z002)+z000*[x]+z003*x"},
        StageCase{"2sin(x)^2 - |x| + 3,5E-2x", kTranslateMulDiv,
                  "+(z001*(s10s(x)^z002))+(z000*[x])+(z003*x)"}));

// Normalisation and the decimal logarithm.
INSTANTIATE_TEST_SUITE_P(Normalisation, StageOutput,
                         testing::Values(StageCase{"Sin X", kTranslateStr, "+sinx"},
                                         StageCase{"2E3", kTranslateStr, "+2E3"},
                                         StageCase{"1,5", kTranslateStr, "+1.5"},
                                         StageCase{"| x |", kTranslateStr, "+[x]"},
                                         StageCase{"||x||", kTranslateStr, "+[]x[]"},
                                         StageCase{"|(|x|)|", kTranslateStr, "+[(]x[)]"},
                                         StageCase{"lg(x)", kTranslateLog, "+log(x)"},
                                         StageCase{"log(x)", kTranslateLog, "+log(x)"},
                                         StageCase{"llg", kTranslateLog, "+llog"}));

// Numbers, constants and parameters.
INSTANTIATE_TEST_SUITE_P(
    Numbers, StageOutput,
    testing::Values(StageCase{"3*10^5", kTranslateNumber, "+z001*z002^z003"},
                    StageCase{"3*10^5", kTranslate10Exp, "+z001"},
                    StageCase{"2,5*10^-3", kTranslateNumber, "+z001*z002^z003"},
                    StageCase{"2,5*10^-3", kTranslate10Exp, "+z001"},
                    StageCase{"c10*x-1", kTranslateNumber, "+z001*x+z000"},
                    StageCase{"c10*x-1", kTranslate10Exp, "+z001*x+z000"},
                    StageCase{"ax^2+bx+c", kTranslateNumber, "+ax^z001+bx+c"},
                    StageCase{"ax^2+bx+c", kTranslateParameter, "+p01x^z001+p02x+p03"},
                    StageCase{"x-3", kTranslateNumber, "+x+z001"},
                    StageCase{"-3x", kTranslateNumber, "++z001x"},
                    StageCase{"x^-2", kTranslateNumber, "+x^z001"},
                    StageCase{"sin-2", kTranslateNumber, "+sinz001"},
                    StageCase{"sinh-2", kTranslateNumber, "+sinh+z001"},
                    StageCase{"|-3|", kTranslateNumber, "+[+z001]"},
                    StageCase{"(-2)x", kTranslateNumber, "+z001x"},
                    StageCase{"(+2)", kTranslateNumber, "+z001"},
                    StageCase{"((2))", kTranslateNumber, "+(z001)"},
                    StageCase{"2(-3)", kTranslateNumber, "+z001z002"},
                    StageCase{"-1", kTranslateNumber, "++z000"},
                    StageCase{"-1.0", kTranslateNumber, "++z000"},
                    StageCase{"-0.1E1", kTranslateNumber, "++z000"},
                    StageCase{"(-1)", kTranslateNumber, "+z000"},
                    StageCase{"x-1", kTranslateNumber, "+x+z000"},
                    StageCase{"1.2.3", kTranslateNumber, "+z001"},
                    StageCase{"c101", kTranslateNumber, "+z001z002"},
                    StageCase{"c1", kTranslateParameter, "+p03z001"},
                    StageCase{"ac", kTranslateParameter, "+p01p03"},
                    StageCase{"arccos(a)", kTranslateParameter, "+arccos(p01)"},
                    StageCase{"cot a", kTranslateParameter, "+cotp01"},
                    StageCase{"artanh(a)", kTranslateParameter, "+artanh(p01)"},
                    StageCase{"e^x", kTranslateParameter, "+p05^x"},
                    StageCase{"tanh(a)", kTranslateParameter, "+tanh(p01)"},
                    StageCase{"artanh(f)", kTranslateParameter, "+artanh(p06)"},
                    StageCase{"arcosh(d)", kTranslateParameter, "+arcosh(p04)"},
                    StageCase{"10^3", kTranslate10Exp, "+z001^z002"},
                    StageCase{"2*10^3x", kTranslate10Exp, "+z001x"}));

// Signs and implicit operators.
INSTANTIATE_TEST_SUITE_P(
    Signs, StageOutput,
    testing::Values(
        StageCase{"-x", kTranslateNegX, "+(z000*x)"},
        StageCase{"-x^2", kTranslateNegX, "+z000*x^z001"},
        StageCase{"2-(x+1)", kTranslateNegX, "+z001+z000*(x+z002)"},
        StageCase{"x*-a", kTranslateNegX, "+x*(z000*p01)"},
        StageCase{"(-x)", kTranslateNegX, "+(+(z000*x))"},
        StageCase{"x-sin(x)", kTranslateNegX, "+x-sin(x)"},
        StageCase{"2x", kTranslateNegX, "+z001x"}, StageCase{"2x", kTranslateAddMul, "+z001*x"},
        StageCase{"xsin x", kTranslateNegX, "+xsinx"},
        StageCase{"xsin x", kTranslateAddMul, "+x*sinx"},
        StageCase{"(x)(x)", kTranslateAddMul, "+(x)*(x)"},
        StageCase{"2^-x", kTranslateNegX, "+z001^(z000*x)"},
        StageCase{"|-x|", kTranslateNegX, "+[+(z000*x)]"},
        StageCase{"-|x|", kTranslateNegX, "+z000*[x]"},
        StageCase{"-c10", kTranslateNegX, "+(z000*z001)"},
        StageCase{"-a^2", kTranslateNegX, "+z000*p01^z001"},
        StageCase{"x/-c10^2", kTranslateNegX, "+x/(z000*z001^z002)"},
        StageCase{"x/-(x+1)", kTranslateNegX, "+x/(z000*(x+z001))"},
        StageCase{"2^-x^2", kTranslateNegX, "+z001^(z000*x^z002)"},
        StageCase{"x^-|x|", kTranslateNegX, "+x^(z000*[x])"},
        StageCase{"x/-sin x^2", kTranslateNegX, "+x/(z000*sinx^z001)"},
        StageCase{"x/-x", kTranslateNegX, "+x/(z000*x)"},
        StageCase{"|x|x", kTranslateNegX, "+[x]x"}, StageCase{"|x|x", kTranslateAddMul, "+[x]*x"},
        StageCase{"|x|2", kTranslateAddMul, "+[x]*z001"},
        StageCase{"|x|sin x", kTranslateAddMul, "+[x]*sinx"},
        StageCase{"x2", kTranslateAddMul, "+x*z001"}, StageCase{"ax", kTranslateAddMul, "+p01*x"},
        StageCase{"2|x|", kTranslateAddMul, "+z001*[x]"},
        StageCase{"x(x)", kTranslateAddMul, "+x*(x)"},
        StageCase{"(x)2", kTranslateAddMul, "+(x)*z001"}, StageCase{"xx", kTranslateAddMul, "+x*x"},
        StageCase{"2ln x", kTranslateAddMul, "+z001*lnx"},
        StageCase{"3arcsin x", kTranslateAddMul, "+z001*arcsinx"},
        StageCase{"sin2x", kTranslateAddMul, "+sinz001*x"},
        StageCase{"x-2^2", kTranslateNegX, "+x+z000*z001^z002"},
        StageCase{"(-2^2)", kTranslateNegX, "+(+z000*z001^z002)"},
        // The bracket of a negated item closes before the next sign or operator.
        StageCase{"x/-x-x", kTranslateMulDiv, "+(x/((z000*x)))+((z000*x))"},
        StageCase{"2^-x-x", kTranslateMulDiv, "+(z001^((z000*x)))+((z000*x))"},
        StageCase{"sin -x-x", kTranslateMulDiv, "+s10s((z000*x))+((z000*x))"},
        StageCase{"cos -x-(x)", kTranslateMulDiv, "+s11s((z000*x))+(z000*(x))"},
        // A unary plus after *, / or ^ vanishes.
        StageCase{"x*+x", kTranslateMulDiv, "+(x*x)"},
        StageCase{"x^+x", kTranslateMulDiv, "+(x^x)"},
        StageCase{"2/+(x+1)", kTranslateMulDiv, "+(z001/(x+z002))"},
        StageCase{"x*+c10", kTranslateNegX, "+x*z001"},
        // After a hyperbolic name, too, a minus before a number is its sign.
        StageCase{"sinh -2^x", kTranslateNumber, "+sinh+z001^x"},
        StageCase{"sinh -2^x", kTranslateMulDiv, "+(s30z001^x)"},
        // A negated argument that is a function with a negated argument of its own.
        StageCase{"sin -sin -cos x", kTranslateNegX, "+sin(z000*sin(z000*cosx))"},
        StageCase{"x/-sin -x^2-x", kTranslateNegX, "+x/(z000*sin(z000*x^z001))+(z000*x)"}));

// Function names.
INSTANTIATE_TEST_SUITE_P(
    Functions, StageOutput,
    testing::Values(StageCase{"sin(x)", kTranslateFunction, "+s10s(x)"},
                    StageCase{"2sin x", kTranslateFunction, "+z001*s10x"},
                    StageCase{"-cos(x)", kTranslateFunction, "++z000*s11s(x)"},
                    StageCase{"x-tanh x", kTranslateFunction, "+x+z000*s32x"},
                    StageCase{"x*-sin x", kTranslateFunction, "+x*z000*s10x"},
                    StageCase{"arcosh(x)", kTranslateFunction, "+s36s(x)"},
                    StageCase{"lg x", kTranslateFunction, "+s21x"},
                    StageCase{"sin -x", kTranslateFunction, "+s10s(z000*x)"},
                    StageCase{"sin(sin x)", kTranslateFunction, "+s10s(s10x)"},
                    StageCase{"sin(|x|)", kTranslateFunction, "+s10s([x])"},
                    StageCase{"sin+x", kTranslateFunction, "+s10x"},
                    StageCase{"sin+(x)", kTranslateFunction, "+s10s(x)"},
                    StageCase{"sinh-2", kTranslateFunction, "+s30z001"},
                    StageCase{"sin 2", kTranslateFunction, "+s10z001"},
                    StageCase{"sin a", kTranslateFunction, "+s10p01"},
                    StageCase{"-sin x", kTranslateFunction, "++z000*s10x"},
                    StageCase{"(-sin x)", kTranslateFunction, "+(+z000*s10x)"},
                    StageCase{"2-arcsin x", kTranslateFunction, "+z001+z000*s15x"},
                    StageCase{"-ln(x)", kTranslateFunction, "++z000*s20s(x)"},
                    StageCase{"x-sgn x", kTranslateFunction, "+x+z000*s05x"},
                    StageCase{"x^-sin x", kTranslateFunction, "+x^(z000*s10x)"},
                    StageCase{"x/-sin x", kTranslateFunction, "+x/(z000*s10x)"},
                    StageCase{"arsinh x+arcosh x+artanh x+arcoth x", kTranslateFunction,
                              "+s35x+s36x+s37x+s38x"},
                    StageCase{"arcsin x+arccos x+arctan x+arccot x", kTranslateFunction,
                              "+s15x+s16x+s17x+s18x"},
                    StageCase{"sinh x+cosh x+tanh x+coth x+cot x", kTranslateFunction,
                              "+s30x+s31x+s32x+s33x+s13x"},
                    StageCase{"sgn x+ln x+log x+tan x+cos x", kTranslateFunction,
                              "+s05x+s20x+s21x+s12x+s11x"}));

// Powers and products.
INSTANTIATE_TEST_SUITE_P(
    Chains, StageOutput,
    testing::Values(StageCase{"x^2", kTranslatePow, "+(x^z001)"},
                    StageCase{"2*x^2*3", kTranslatePow, "+z001*(x^z002)*z003"},
                    StageCase{"2*x^2*3", kTranslateMulDiv, "+(z001*(x^z002)*z003)"},
                    StageCase{"x^2+x^3", kTranslateMulDiv, "+(x^z001)+(x^z002)"},
                    StageCase{"(x^2)^3", kTranslatePow, "+(((x^z001))^z002)"},
                    StageCase{"sin(x)^2", kTranslateMulDiv, "+(s10s(x)^z001)"},
                    StageCase{"x^(x+1)*2", kTranslatePow, "+(x^(x+z001))*z002"},
                    StageCase{"x^(x+1)*2", kTranslateMulDiv, "+((x^(x+z001))*z002)"},
                    StageCase{"2x/3+1", kTranslatePow, "+z001*x/z002+z003"},
                    StageCase{"2x/3+1", kTranslateMulDiv, "+(z001*x/z002)+z003"},
                    StageCase{"x^2^3", kTranslateMulDiv, "+(x^z001^z002)"},
                    StageCase{"2^x^2", kTranslateMulDiv, "+(z001^x^z002)"},
                    StageCase{"-x^2", kTranslateMulDiv, "+(z000*(x^z001))"},
                    StageCase{"x^-2*3", kTranslateMulDiv, "+((x^z001)*z002)"},
                    StageCase{"sin x^2", kTranslateMulDiv, "+(s10x^z001)"},
                    StageCase{"x^sin x", kTranslateMulDiv, "+(x^s10x)"},
                    StageCase{"|x|^2", kTranslateMulDiv, "+([x]^z001)"},
                    StageCase{"x*|x^2|", kTranslateMulDiv, "+(x*[(x^z001)])"},
                    StageCase{"x/2/3", kTranslateMulDiv, "+(x/z001/z002)"},
                    StageCase{"(x*2)*(3*x)", kTranslateMulDiv, "+(((x*z001))*((z002*x)))"},
                    StageCase{"x", kTranslateMulDiv, "+x"},
                    StageCase{"-x", kTranslateMulDiv, "+((z000*x))"},
                    StageCase{"sin x", kTranslateMulDiv, "+s10x"},
                    StageCase{"|x|", kTranslateMulDiv, "+[x]"},
                    StageCase{"a*x^2+b*x+c", kTranslateMulDiv, "+(p01*(x^z001))+(p02*x)+p03"}));

// Number table slots written by the number stages.
struct SlotCase {
    const char* formula;
    // The number in a zNNN reference is this index: z001 reads slot 1. Numbers and constants share
    // one count from left to right, so "c101" puts the constant c10 in slot 1 and the remaining
    // digit 1 in slot 2. Slot 0 is set apart for -1.
    int slot;
    // Includes the sign where the minus belongs to the number: "x-3" stores -3.0. Before a power
    // the minus applies to the whole power, so "x-2^2" stores 2.0 and the notation carries the
    // sign as a factor z000.
    double value;
};

// Prints the slot as well, because several rows can share a formula: "3*10^5" has one row for each
// of its slots 1, 2 and 3.
void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << '"' << c.formula << "\" slot " << c.slot;
}

// Binds SlotCase to the parameterised test below. Its instances run under the prefixed suite name
// Slots/NumberSlot, so the plain TEST that also uses the name NumberSlot is a separate suite and
// has no row to read.
class NumberSlot : public testing::TestWithParam<SlotCase> {};

// The table is read after the run, not straight after the numbers were parsed, so the values
// include what the folding of a*10^b did to them. "3*10^5" is parsed as 3, 10 and 5, and ends with
// 300000 in slot 1 while slots 2 and 3 keep 10 and 5.
TEST_P(NumberSlot, HoldsTheNumber) {
    const SlotCase& c = GetParam();
    const KoraRun r = RunStages(c.formula);
    // Allows a difference of four units in the last place. A folded value such as 2.5 * 10^-3 is
    // computed and may round differently from the literal 0.0025 it is compared with.
    EXPECT_DOUBLE_EQ(r.zahl[c.slot], c.value) << c.formula << " slot " << c.slot;
}

// A second decimal point ends the value but not the number: "1.2.3" is one number, 1.2, and in
// "1.2.0E999" the exponent after it has no effect either. Folding repeats from the left as long as
// the result fits: "2*10^3*10^2" goes from 2000 to 200000, while "2*10^3*10^400" stops at 2000. A
// result too small for a double also stops it, so "2*10^-400" keeps its 2.
INSTANTIATE_TEST_SUITE_P(
    Slots, NumberSlot,
    testing::Values(
        SlotCase{"2sin(x)^2 - |x| + 3,5E-2x", 1, 2.0},
        SlotCase{"2sin(x)^2 - |x| + 3,5E-2x", 2, 2.0},
        SlotCase{"2sin(x)^2 - |x| + 3,5E-2x", 3, 0.035}, SlotCase{"3*10^5", 1, 300000.0},
        SlotCase{"3*10^5", 2, 10.0}, SlotCase{"3*10^5", 3, 5.0}, SlotCase{"2,5*10^-3", 1, 0.0025},
        SlotCase{"2,5*10^-3", 3, -3.0}, SlotCase{"c10*x-1", 1, std::numbers::e},
        SlotCase{"x-3", 1, -3.0}, SlotCase{"-3x", 1, -3.0}, SlotCase{"x^-2", 1, -2.0},
        SlotCase{"sinh-2", 1, -2.0}, SlotCase{"|-3|", 1, -3.0}, SlotCase{"(+2)", 1, 2.0},
        SlotCase{"2(-3)", 2, -3.0}, SlotCase{"1.2.3", 1, 1.2}, SlotCase{"5.", 1, 5.0},
        SlotCase{".", 1, 0.0}, SlotCase{"c101", 1, std::numbers::e}, SlotCase{"c101", 2, 1.0},
        SlotCase{"c05", 1, 0.0}, SlotCase{"c11", 1, std::numbers::pi},
        SlotCase{"2*10^3x", 1, 2000.0}, SlotCase{"x-2^2", 1, 2.0},
        SlotCase{"2*10^3*10^2", 1, 200000.0}, SlotCase{"-1", 0, -1.0},
        // The edges of the double range, and zeros however they are written.
        SlotCase{"1,7E308", 1, 1.7e308}, SlotCase{"1E-310", 1, 1e-310}, SlotCase{"0E999", 1, 0.0},
        SlotCase{"0.000E-999", 1, 0.0}, SlotCase{"1.2.0E999", 1, 1.2},
        // A fold beyond the range stays unfolded; the evaluation reports it.
        SlotCase{"2*10^400", 1, 2.0}, SlotCase{"2*10^300", 1, 2e300},
        SlotCase{"1E300*10^10", 1, 1e300}, SlotCase{"2*10^-400", 1, 2.0},
        SlotCase{"2*10^3*10^400", 1, 2000.0}));

// Calls the stage directly because the test needs a number table with a known value in it before
// the translation starts, and RunStages is given just a formula.
TEST(NumberSlot, MinusOneIsTheSharedSlotAndLeavesItsOwnSlotUnwritten) {
    double zahl[kZahlSize] = {};
    double konst[kZahlSize] = {};
    // Has to come before the marker is set: it receives zahl too, and a later call could overwrite
    // slot 1 and make the check below meaningless.
    InitConst(zahl, konst);
    // A marker that occurs nowhere in the formula. If the translation stored its -1 in the slot it
    // counted for it, this value would be gone.
    zahl[1] = 42.0;
    // Written in the form the earlier stages hand over, with the leading sign in place and no
    // blanks, since those stages are not run here.
    char a[kStrSize] = "+x-1+2";
    char b[kStrSize] = {};
    // The destination comes first and the source second. A refused formula ends the test, because
    // neither the text nor the slots would then mean anything.
    ASSERT_EQ(TranslateNumber(b, a, zahl, konst), 0);
    // The -1 is the first number and the 2 the second. The -1 is written as z000 but still uses up
    // its place in the count, so the 2 becomes z002 and not z001.
    EXPECT_STREQ(b, "+x+z000+z002");
    // Exact comparison is right here and in the next two checks: the values are stored as they
    // are, with no arithmetic that could round.
    EXPECT_EQ(zahl[1], 42.0);
    EXPECT_EQ(zahl[2], 2.0);
    // Slot 0 serves a typed -1 and also each minus that is written as the factor z000, as in
    // "+(z000*x)" for "-x". Any other value in it would change the meaning of every negated term.
    EXPECT_EQ(zahl[0], -1.0);
}

// Errors of the stages that can fail.
struct ErrorCase {
    const char* formula;
    // The first stage that refuses the formula. A row therefore also states that the stages before
    // it accept the text: "q" is stopped by the syntax test, whereas "h" gets as far as the final
    // test.
    Stage stage;
    // In the hexadecimal codes the low byte is a character. With high byte 01 it is the refused
    // character itself: 0x0171 for the q of "sqrt". Where two characters clash it is the first of
    // them, and the high byte tells the second: 0A plus, 0B minus, 0C *, 0D /, 0E ^, 0F a closing
    // bracket or bar. "x*^2" thus gives 0x0E2A, a * (2A) followed by ^ (0E).
    int16_t code;
};

// Leaves out stage and code, since the two expectations of the test print the expected values
// themselves.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << '"' << c.formula << '"';
}

// Shared by the four tables Syntax, Number, Function and Final, which are grouped by the stage
// that refuses the formula.
class StageError : public testing::TestWithParam<ErrorCase> {};

// Checking the stage as well as the code matters because a code is not tied to one stage: 1 comes
// from the syntax test for "x+" and from the final test for an empty formula.
TEST_P(StageError, StopsAtTheStageWithItsCode) {
    const ErrorCase& c = GetParam();
    const KoraRun r = RunStages(c.formula);
    // Does not end the test on a mismatch, so the code is reported too and shows what stopped the
    // formula instead. A formula that is accepted has a negative failed_stage and fails here.
    EXPECT_EQ(r.failed_stage, c.stage);
    // The expectation prints both codes in decimal, and the added text repeats the actual one in
    // hexadecimal, where its two bytes can be read: 2603 is a2b, a plus followed by a plus.
    EXPECT_EQ(r.code, c.code) << std::hex << r.code;
}

// Bars are paired strictly in turn, opening then closing, before this test sees them. "||x||" is
// therefore two empty pairs around x, and in "|(|x|)|" the second bar closes the first right after
// the bracket, which gives the clash 0x0F28. Equal numbers of brackets are not enough: "x)+(" is
// refused because the closing one comes first. A negated bracket is refused as an exponent, as in
// "x^-(x)", but "x/-(x+1)" and "x^-|x|" pass.
INSTANTIATE_TEST_SUITE_P(
    Syntax, StageError,
    testing::Values(
        ErrorCase{"x++2", kTestSyntax, 0x0A2B}, ErrorCase{"2*sin x+", kTestSyntax, 1},
        ErrorCase{"sqrt(x)", kTestSyntax, 0x0171}, ErrorCase{"x\t", kTestSyntax, 0x0109},
        ErrorCase{"||x||", kTestSyntax, 51}, ErrorCase{"|(|x|)|", kTestSyntax, 0x0F28},
        ErrorCase{"--x", kTestSyntax, 0x0B2D}, ErrorCase{"2+-3", kTestSyntax, 0x0B2B},
        ErrorCase{"x^-(x)", kTestSyntax, 7}, ErrorCase{"x*)", kTestSyntax, 4},
        ErrorCase{"(x", kTestSyntax, 4}, ErrorCase{"()", kTestSyntax, 0x0F28},
        ErrorCase{"(sin)", kTestSyntax, 0x0F6E}, ErrorCase{"sin*x", kTestSyntax, 0x0C6E},
        ErrorCase{"sinh/x", kTestSyntax, 0x0D68}, ErrorCase{"x+", kTestSyntax, 1},
        ErrorCase{"x^-", kTestSyntax, 1}, ErrorCase{"x/", kTestSyntax, 1},
        ErrorCase{"x*^2", kTestSyntax, 0x0E2A}, ErrorCase{"|x", kTestSyntax, 50},
        ErrorCase{"y", kTestSyntax, 0x0179}, ErrorCase{"q", kTestSyntax, 0x0171},
        ErrorCase{"\x84", kTestSyntax, 0x0184}, ErrorCase{"x)+(", kTestSyntax, 4},
        ErrorCase{"|*x|", kTestSyntax, 0x0C5B}, ErrorCase{"x|/3|", kTestSyntax, 0x0D5B},
        ErrorCase{"|^2|", kTestSyntax, 0x0E5B}, ErrorCase{"(|)|", kTestSyntax, 0x0F5B}));

// The range is checked for each typed number by itself, so "1E999*0" is refused although one
// factor is zero. Too small counts as well: 1E-400 is refused, while 1E-310 still has a double and
// is accepted, and a zero such as 0E999 is accepted whatever its exponent. A power like 2*10^400
// is not a typed number and does not fail here.
INSTANTIATE_TEST_SUITE_P(
    Number, StageError,
    testing::Values(ErrorCase{"2E", kTranslateNumber, 3}, ErrorCase{"2Ex", kTranslateNumber, 3},
                    // An exponent mark needs a digit after its sign.
                    ErrorCase{"2E+x", kTranslateNumber, 3}, ErrorCase{"3E-x", kTranslateNumber, 3},
                    ErrorCase{"3E.5", kTranslateNumber, 3},
                    ErrorCase{"1,5E-(x)", kTranslateNumber, 3},
                    ErrorCase{"c64", kTranslateNumber, 8}, ErrorCase{"c99", kTranslateNumber, 8},
                    // Typed numbers that do not fit a double.
                    ErrorCase{"1E999", kTranslateNumber, kErrNumRange},
                    ErrorCase{"1E999*0", kTranslateNumber, kErrNumRange},
                    ErrorCase{"x-2E400", kTranslateNumber, kErrNumRange},
                    ErrorCase{"x^-1E309", kTranslateNumber, kErrNumRange},
                    ErrorCase{"1E-400x", kTranslateNumber, kErrNumRange},
                    ErrorCase{"0,5E-999", kTranslateNumber, kErrNumRange}));

// The code follows the letters recognised so far, not the name that was meant. "arccosh(x)" is
// read as arccos followed by an h that cannot begin an argument, hence 11, the code of cos. "cot"
// shares that 11, although its function number is s13. An argument in bars needs brackets around
// it: "sin |x|" is refused, "sin(|x|)" is not. After arc, sgn gives 22 when text follows and 23
// when the formula ends there.
INSTANTIATE_TEST_SUITE_P(
    Function, StageError,
    testing::Values(
        ErrorCase{"sin^2 x", kTranslateFunction, 10},
        ErrorCase{"sin sin x", kTranslateFunction, 10},
        ErrorCase{"sin |x|", kTranslateFunction, 10},
        ErrorCase{"arccosh(x)", kTranslateFunction, 11},
        ErrorCase{"arcsinh(x)", kTranslateFunction, 10},
        ErrorCase{"arsin(x)", kTranslateFunction, 22}, ErrorCase{"sin", kTranslateFunction, 10},
        ErrorCase{"cot", kTranslateFunction, 11}, ErrorCase{"tan", kTranslateFunction, 12},
        ErrorCase{"sgn", kTranslateFunction, 23}, ErrorCase{"co", kTranslateFunction, 11},
        ErrorCase{"l", kTranslateFunction, 20}, ErrorCase{"lo x", kTranslateFunction, 21},
        ErrorCase{"ln", kTranslateFunction, 20}, ErrorCase{"log", kTranslateFunction, 21},
        ErrorCase{"arcsgn(x)", kTranslateFunction, 22},
        ErrorCase{"arcln x", kTranslateFunction, 22}, ErrorCase{"arcsgn", kTranslateFunction, 23},
        ErrorCase{"ta x", kTranslateFunction, 12}, ErrorCase{"si x", kTranslateFunction, 10},
        ErrorCase{"arx", kTranslateFunction, 22},
        // A prefix names a function, once: none at the end, no second one.
        ErrorCase{"3arc", kTranslateFunction, 22}, ErrorCase{"x*arc", kTranslateFunction, 22},
        ErrorCase{"arcarctan 5", kTranslateFunction, 22}));

// E and h pass the syntax test because they occur in numbers and function names, and are caught
// here when no stage has consumed them. The check goes from left to right: in "x-h" the minus is
// still there, as nothing after it could be negated, so it is reported (2D) before the h (68).
INSTANTIATE_TEST_SUITE_P(Final, StageError,
                         testing::Values(ErrorCase{"xE", kTestStr, 0x0145},
                                         ErrorCase{"h", kTestStr, 0x0168},
                                         ErrorCase{"x-h", kTestStr, 0x012D},
                                         ErrorCase{"", kTestStr, 1},
                                         ErrorCase{"   ", kTestStr, 1}));

// Calls TestStr directly because the syntax test already refuses a typed formula such as "x/" or
// "x^-", so these endings would not get this far through RunStages.
TEST(TestStr, AcceptsTheFinalAlphabetAndRejectsATrailingOperator) {
    // Holds one of each thing a finished notation may contain: number, function and parameter
    // references, x, both kinds of brackets and the operators + * / ^.
    EXPECT_EQ(TestStr("+(z001*(s10s(x)^z002))+(z000*[x])+(p01/x)"), 0);
    EXPECT_EQ(TestStr("+x^"), 1);
    EXPECT_EQ(TestStr("+x*"), 1);
    EXPECT_EQ(TestStr("+x/"), 1);
    // A minus is not treated as a trailing operator but as a character outside the final alphabet,
    // because finished notations express negation through z000. It is refused wherever it stands,
    // with its own character code 2D.
    EXPECT_EQ(TestStr("+x-"), 0x012D);
    // A decimal point belongs to a typed number, and by this stage numbers have been replaced by
    // references, so a remaining point is refused as a character.
    EXPECT_EQ(TestStr("+x."), 0x012E);
}

} // namespace
