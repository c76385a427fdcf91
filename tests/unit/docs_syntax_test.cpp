// The examples of docs/syntax.md, typed as a user types them, against what they mean:
// values worked out from the formula's meaning, refusals with their codes, undefined
// points with their flag. Every example table of the page must be covered here.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "calc/ov_formula.h"
#include "tests/support/doc_tables.h"
#include "tests/unit/docs_fixture.h"

namespace {

constexpr double kE = std::numbers::e;   // c10, Euler's number to the last digit
constexpr double kPi = std::numbers::pi; // c11
// The values the formula letters a to f stand for; SetUp loads the same six into the parameters.
// Here e is a parameter, not Euler's number: "1e3" means 1 * e * 3 = 9.3, whereas "1E+2" has a
// power of ten.
constexpr double a = 1.5, b = -0.7, c = 2.25, d = 0.3, e = 3.1, f = -2.4;

struct ValueCase {
    const char* typed; // UTF-8, as on the page
    double x;
    double expected;
};

// Gives the expected value where a trailing ^2 applies to everything before it: "2^x^2" is
// (2^x)^2, and "sin x^2" is (sin x)^2.
double Sq(double v) {
    return v * v;
}

const std::vector<ValueCase> kValues = {
    // Characters.
    {"2 3", 0.0, 23.0},
    {"s in x", 1.3, std::sin(1.3)},
    {"SIN X", 1.3, std::sin(1.3)},
    {"2,5x", 1.3, 2.5 * 1.3},
    // Numbers.
    {"2,5", 0.0, 2.5},
    {"2.5", 0.0, 2.5},
    {".5", 0.0, 0.5},
    {"5.", 0.0, 5.0},
    {"x,", 3.0, 0.0}, // x times the lone decimal mark, 0
    {"1,5E+2x", 1.3, 150 * 1.3},
    {"3,5E-2", 0.0, 0.035},
    {"1e3", 0.0, 1 * e * 3},
    {"1.2.3", 0.0, 1.2},
    {"1E2.5", 0.0, 100.0},
    {"1E-310", 0.0, 1e-310},
    {"(2)x", 1.3, 2.6},
    {"2*10^3", 0.0, 2000.0},
    {"2*10^3*10^2", 0.0, 200000.0},
    {"x^2*10^3", 1.3, 1.69 * 1000},
    // x, parameters, constants.
    {"asin x", 1.3, a* std::sin(1.3)},
    {"acos x", 1.3, a* std::cos(1.3)},
    {"cot a", 0.0, 1 / std::tan(a)},
    {"e^x", 1.3, std::pow(e, 1.3)},
    {"c10^x", 1.3, std::pow(kE, 1.3)},
    {"c11x", 1.3, kPi * 1.3},
    {"C11", 0.0, kPi},
    {"c101", 0.0, kE},
    {"c1x", 1.3, c * 1.3},
    {"c05", 0.0, 0.0},
    {"c12", 0.0, 0.0},
    // Implicit products and chains.
    {"2x", 1.3, 2.6},
    {"x2", 1.3, 2.6},
    {"2c10", 0.0, 2 * kE},
    {"ab", 0.0, a* b},
    {"x(x+1)", 1.3, 1.3 * 2.3},
    {"(x+1)(x-1)", 1.3, 2.3 * 0.3},
    {"2|x-3|", 1.3, 2 * 1.7},
    {"|x|x", -1.3, -1.69},
    {"x sin x", 1.3, 1.3 * std::sin(1.3)},
    {"2sin x", 1.3, 2 * std::sin(1.3)},
    {"x/2x", 1.3, 1.3 / 2 * 1.3},
    {"x/2/3", 1.3, 1.3 / 6},
    {"x^2^3", 1.3, std::pow(1.69, 3)},
    {"2^x^2", 1.3, Sq(std::pow(2.0, 1.3))},
    // Every function by its name.
    {"sin x", 1.3, std::sin(1.3)},
    {"cos x", 1.3, std::cos(1.3)},
    {"tan x", 1.3, std::tan(1.3)},
    {"cot x", 1.3, 1 / std::tan(1.3)},
    {"arcsin(x/2)", 1.3, std::asin(0.65)},
    {"arccos(x/2)", 1.3, std::acos(0.65)},
    {"arctan x", 1.3, std::atan(1.3)},
    {"arccot x", 1.3, kPi / 2 - std::atan(1.3)},
    {"sinh x", 1.3, std::sinh(1.3)},
    {"cosh x", 1.3, std::cosh(1.3)},
    {"tanh x", 1.3, std::tanh(1.3)},
    {"coth x", 1.3, 1 / std::tanh(1.3)},
    {"arsinh x", 1.3, std::asinh(1.3)},
    {"arcosh x", 1.3, std::acosh(1.3)},
    {"artanh(x/2)", 1.3, std::atanh(0.65)},
    {"arcoth x", 1.3, 0.5 * std::log(2.3 / 0.3)},
    // The edges of the domains that belong to them, and arcoth below -1.
    {"arcosh x", 1.0, 0.0},
    {"arcsin x", -1.0, -std::asin(1.0)},
    {"arccos x", 1.0, 0.0},
    {"arcoth x", -2.0, -0.5 * std::log(3.0)},
    {"ln x", 1.3, std::log(1.3)},
    {"log x", 1.3, std::log10(1.3)},
    {"lg x", 1.3, std::log10(1.3)},
    {"sgn x", -1.3, -1.0},
    {"sgn x", 0.0, 0.0},
    {"sgn x", 1.3, 1.0},
    {"|x|", -1.3, 1.3},
    {"x^0,5", 1.3, std::sqrt(1.3)},
    // A function takes one item.
    {"sin2x", 1.3, std::sin(2.0) * 1.3},
    {"sin 2x", 1.3, std::sin(2.0) * 1.3},
    {"sin x^2", 1.3, Sq(std::sin(1.3))},
    {"sin(x)^2", 1.3, Sq(std::sin(1.3))},
    {"sin xx", 1.3, std::sin(1.3) * 1.3},
    {"sin ab", 0.0, std::sin(a) * b},
    {"sin c11", 0.0, std::sin(kPi)},
    {"sin(x^2)", 1.3, std::sin(1.69)},
    {"sin+x", 1.3, std::sin(1.3)},
    {"sin(sin x)", 1.3, std::sin(std::sin(1.3))},
    {"sin(|x|)", -1.3, std::sin(1.3)},
    // Signs.
    {"-x^2", 1.3, -1.69},
    {"-2^2", 0.0, -4.0},
    {"x-2^2", 1.3, 1.3 - 4},
    {"x*-x^2", 1.3, 1.3 * -1.69},
    {"x/-x^2", 1.3, 1.3 / -1.69},
    {"x/-x-x", 1.3, 1.3 / -1.3 - 1.3},
    {"x^-x^2", 1.3, std::pow(1.3, -1.69)},
    {"x^x^2", 1.3, Sq(std::pow(1.3, 1.3))},
    {"sin -x^2", 1.3, std::sin(-1.69)},
    {"sin -x-x", 1.3, std::sin(-1.3) - 1.3},
    {"x*-2^2", 1.3, 1.3 * 4},
    {"x^-2^2", 1.3, Sq(1 / 1.69)},
    {"sin -2^x", 3.0, std::pow(std::sin(-2.0), 3)},
    {"2^-3", 0.0, 0.125},
    {"-(x+1)", 1.3, -2.3},
    {"3-x", 1.3, 1.7},
    {"+x", 1.3, 1.3},
    {"(+x)", 1.3, 1.3},
    {"(+x)*|+x|", -1.3, -1.69},
    {"x*+x", 1.3, 1.69},
    {"x^(-x)", 1.3, std::pow(1.3, -1.3)},
    {"x-(-3)", 1.3, 4.3},
    // Absolute values.
    {"|x-3|", 1.3, 1.7},
    {"-|x|", -1.3, -1.3},
    {"|x||x|", -1.3, 1.69},
    {"x|x|", -1.3, -1.69},
    {"|x|^2", -1.3, 1.69},
    {"x*|x^2|", -1.3, -1.3 * 1.69},
    {"|-2^2|", 0.0, 4.0},
};

// A count of zero or less gives an empty string.
std::string Repeated(const std::string& s, int n) {
    std::string r;
    for (int k = 0; k < n; ++k)
        r += s;
    return r;
}

// The text is a std::string, not a pointer as in ValueCase, because some rows are built by
// Repeated and must own their characters.
struct RefusedCase {
    std::string typed;
    int16_t code;
};

// In the four-digit hexadecimal codes the low byte is the ASCII code of a character in the text:
// 0x0171 for "sqrt x" carries the q (71h), and 0x0B2B for "2+-3" carries the + before the second
// sign. "ln 0" and "2/0" are well formed and fail only when the optimiser folds their constants.
const std::vector<RefusedCase> kRefused = {
    {"y", 0x0179},
    {"sqrt x", 0x0171},
    {"exp x", 0x0170},
    {"x\t+1", 0x0109},
    {"2E", 3},
    {"3E-x", 3},
    {"3E.5", 3},
    {"xE2", 0x0145},
    {"1E999", kErrNumRange},
    {"1E-400", kErrNumRange},
    {Repeated("c10", 64), kErrNumbers},
    {"c64", 8},
    {"c99", 8},
    {"abs x", 10},
    {"arcsinh x", 10},
    {"arccosh x", 11},
    {"arctanh x", 12},
    {"arsin x", 22},
    {"sin sin x", 10},
    {"sin |x|", 10},
    {"sin^2 x", 10},
    {"--x", 0x0B2D},
    {"2+-3", 0x0B2B},
    {"x--3", 0x0B2D},
    {"x^-(x)", 7},
    {"||x||", 51},
    {"|(|x|)|", 0x0F28},
    {"|x", 50},
    {"|x+|", 0x0F2B},
    {"ln 0", 31},
    {"2/0", kErrCalcDiv},
    {Repeated("x+", 63) + "x", kErrRecords},
    {Repeated("x", 63), kErrRecords},
};

struct Point {
    const char* typed;
    double x;
};

const std::vector<Point> kUndefined = {
    {"1/x", 0.0},
    {"cot x", 0.0},
    {"arcsin x", 1.5},
    {"arcsin x", -1.5},
    {"arccos x", 1.5},
    {"coth x", 0.0},
    {"arcosh x", 0.99},
    {"arcosh x", 0.5},
    {"artanh x", 1.0},
    {"artanh x", -1.0},
    {"artanh x", -2.0},
    {"arcoth x", 1.0},
    {"arcoth x", -1.0},
    {"arcoth x", 0.0},
    {"2^x", -1030.0},
    {"ln x", 0.0},
    {"ln x", -1.0},
    {"log x", 0.0},
    {"lg x", -1.0},
    {"x^x", 0.0},
    {"x^-1", 0.0},
    {"x^0,5", -1.0},
    {"sinh x", 1000.0},
    {"x^400", 10.0},
    {"sin x", 1e9},
    {"sin -2^x", 1.3},
    // An infinite exponent, a reciprocal beyond the doubles, and values that are no number.
    {"(-2)^(x*1E300*1E300)", 1.0},
    {"cot x", 1e-310},
    {"x-x", HUGE_VAL},
    {"0*x", HUGE_VAL},
    {"sgn x", NAN},
    {"x^0", NAN},
    {"1^x", NAN},
};

class DocsSyntax : public DocsFixture {
  protected:
    void SetUp() override {
        // The base goes first, so that its own preparation cannot overwrite the parameter values
        // set below.
        DocsFixture::SetUp();
        // The order must be that of the letters. With a kParameterCount below six this would not
        // compile; with a larger one the extra parameters would be 0.
        const double values[kParameterCount] = {a, b, c, d, e, f};
        for (int k = 0; k < kParameterCount; ++k)
            parameter[k].value = values[k];
    }
};

TEST_F(DocsSyntax, ExamplesHaveTheValueTheyMean) {
    for (const ValueCase& k : kValues) {
        // Both passes have the same expected value, so a rewrite by the optimiser that changes the
        // meaning fails here.
        for (bool optimise : {false, true}) {
            SCOPED_TRACE(std::string(k.typed) + (optimise ? " optimised" : ""));
            ASSERT_TRUE(ReadyTyped(k.typed, optimise));
            const double y = Eval(k.x);
            EXPECT_EQ(bDomain, 0);
            // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-12 for
            // 0.035, but 2e-7 for 200000.
            EXPECT_NEAR(y, k.expected, 1e-12 * std::max(1.0, std::fabs(k.expected)));
        }
    }
    EXPECT_EQ(bDomainGLOBAL, 0);
}

TEST_F(DocsSyntax, RefusedExamplesGiveTheirCode) {
    for (const RefusedCase& k : kRefused)
        EXPECT_EQ(FirstCode(k.typed), k.code) << k.typed;
}

// One term fewer than the refused sum, one factor fewer than the refused product, fit
// the console's 64 records.
TEST_F(DocsSyntax, LargestSumAndProductFit) {
    // 62 times "x+" and a last x make 63 terms, hence 126 at x = 2.
    ASSERT_TRUE(ReadyTyped(Repeated("x+", 62) + "x", false));
    EXPECT_DOUBLE_EQ(Eval(2.0), 126.0);
    ASSERT_TRUE(ReadyTyped(Repeated("x", 62), false));
    // The number of factors is even, so losing one would turn the result into -1; at x = 2 it
    // would halve it. 2^62 is exact in a double.
    EXPECT_DOUBLE_EQ(Eval(-1.0), 1.0);
    EXPECT_DOUBLE_EQ(Eval(2.0), std::ldexp(1.0, 62));
}

TEST_F(DocsSyntax, UndefinedPointsAreFlagged) {
    for (const Point& p : kUndefined) {
        SCOPED_TRACE(std::string(p.typed) + " at " + std::to_string(p.x));
        // Not optimised, because the optimiser multiplies some powers out and these then raise no
        // flag, as WhatIsNotFlagged shows for x^0.
        ASSERT_TRUE(ReadyTyped(p.typed, false));
        CaptureOutput([&] { Eval(p.x); }); // the math library may print its line
        EXPECT_EQ(bDomain, 1);
        // Cleared by hand so that a flag left by one point does not reach the next point or the
        // next test.
        bDomainGLOBAL = 0;
    }
}

// What the page says is not flagged: overflowing products and sums, and the powers that
// the optimiser multiplies out. (When these learn to be flagged, the page changes too.)
TEST_F(DocsSyntax, WhatIsNotFlagged) {
    ASSERT_TRUE(ReadyTyped("x*1E300*1E300", false));
    EXPECT_EQ(Eval(1.0), HUGE_VAL);
    EXPECT_EQ(bDomain, 0);
    ASSERT_TRUE(ReadyTyped("x^2", true));
    EXPECT_EQ(Eval(1e200), HUGE_VAL);
    EXPECT_EQ(bDomain, 0);
    ASSERT_TRUE(ReadyTyped("x^0", true));
    EXPECT_EQ(Eval(0.0), 1.0);
    EXPECT_EQ(bDomain, 0);
    ASSERT_TRUE(ReadyTyped("x^0", false)); // unoptimised, 0^0 is flagged
    CaptureOutput([&] { Eval(0.0); });
    EXPECT_EQ(bDomain, 1);
    EXPECT_EQ(bDomainGLOBAL, 0);
    // Multiplied out up to 64: 10^64 * 10^64... is beyond the doubles, unflagged; the
    // exponent 65 goes to the power function, which flags it.
    ASSERT_TRUE(ReadyTyped("x^64", true));
    EXPECT_EQ(Eval(1e10), HUGE_VAL);
    EXPECT_EQ(bDomain, 0);
    ASSERT_TRUE(ReadyTyped("x^65", true));
    CaptureOutput([&] { Eval(1e10); });
    EXPECT_EQ(bDomain, 1);
    bDomainGLOBAL = 0;
}

// The typed column of every example table on the page is one of the cases above.
TEST_F(DocsSyntax, EveryExampleOfThePageIsChecked) {
    // Points in kUndefined are not collected, so an example listed only there counts as unchecked.
    // The comparison is by exact text: "sin2x" and "sin 2x" are two entries.
    std::set<std::string> checked;
    for (const ValueCase& k : kValues)
        checked.insert(k.typed);
    for (const RefusedCase& k : kRefused)
        checked.insert(k.typed);
    int examples = 0;
    for (const DocTable& t : DocTables(ReadDoc("syntax.md"))) {
        // The test for an empty header must come first, since the second condition reads its first
        // cell.
        if (t.header.empty() || t.header[0] != "Typed") continue;
        for (const auto& row : t.rows) {
            const std::vector<std::string> spans = CodeSpans(row.at(0));
            // Stops the test here, because the next line reads the first span.
            ASSERT_EQ(spans.size(), 1u) << row.at(0);
            EXPECT_TRUE(checked.count(spans[0])) << spans[0] << " is not checked";
            ++examples;
        }
    }
    // Without this minimum a page whose tables were not found would pass with nothing checked.
    EXPECT_GT(examples, 50);
}

// The table of common names: each typed form is read as the page says, and means the value
// worked out here from what it stands for.
TEST_F(DocsSyntax, CommonNamesAreReadAsThePageSays) {
    const std::vector<ValueCase> kNames = {
        {"sqrt(x+1)", 1.3, std::sqrt(2.3)},
        {"exp(-x)", 1.3, std::exp(-1.3)},
        {"abs(x-1)", -1.3, 2.3},
        {"2pi x", 1.3, 2 * kPi * 1.3},
        {"\xCF\x80", 0.0, kPi},
        {"asin x", 0.5, std::asin(0.5)},
        {"acosh(x)", 1.3, std::acosh(1.3)},
        {"log10(x)", 1.3, std::log10(1.3)},
        {"pow(x, 3)", 1.3, 1.3 * 1.3 * 1.3},
        {"x**2", 1.3, 1.69},
        {"x\xC2\xB2", 1.3, 1.69},
        {"2\xC2\xB7x\xC3\x97x", 1.3, 2 * 1.69},
        {"\xE2\x88\x92x", 1.3, -1.3},
        {"1e3", 0.0, 1000.0},
        {"2.5e-3", 0.0, 0.0025},
    };
    int rows = 0;
    for (const DocTable& t : DocTables(ReadDoc("syntax.md"))) {
        if (t.header.empty() || t.header[0] != "Typed in a front") continue;
        for (const auto& row : t.rows) {
            const std::vector<std::string> typed = CodeSpans(row.at(0));
            const std::vector<std::string> read = CodeSpans(row.at(1));
            ASSERT_EQ(typed.size(), 1u) << row.at(0);
            ASSERT_EQ(read.size(), 1u) << row.at(1);
            SCOPED_TRACE(typed[0]);
            const orvida::Formula f(typed[0]);
            ASSERT_TRUE(f.ok()) << f.error().text;
            EXPECT_EQ(f.read(), read[0]);
            const auto known = std::find_if(kNames.begin(), kNames.end(), [&](const ValueCase& k) {
                return typed[0] == k.typed;
            });
            ASSERT_NE(known, kNames.end()) << typed[0] << " is not checked";
            EXPECT_NEAR(f(known->x), known->expected,
                        1e-13 * std::max(1.0, std::fabs(known->expected)));
            ++rows;
        }
    }
    EXPECT_EQ(rows, static_cast<int>(kNames.size()));
}

// The page's constant table holds every constant of the code's table with its value,
// and nothing else.
TEST_F(DocsSyntax, ConstantTableMatchesTheCode) {
    std::set<int> listed;
    for (const DocTable& t : DocTables(ReadDoc("syntax.md"))) {
        if (t.header.empty() || t.header[0] != "Constant") continue;
        for (const auto& row : t.rows) {
            const std::vector<std::string> spans = CodeSpans(row.at(0));
            ASSERT_EQ(spans.size(), 1u);
            // A letter and two digits, so that "c10" gives "10" and then the index 10 below.
            ASSERT_EQ(spans[0].size(), 3u);
            const int id = std::stoi(spans[0].substr(1));
            const double value = std::stod(row.at(1));
            EXPECT_NEAR(value, konst[id], 1e-15 * std::fabs(konst[id])) << spans[0];
            // And typed into a formula it is that value.
            const KoraRun run = RunStages(spans[0].c_str());
            EXPECT_EQ(run.failed_stage, -1);
            // The first number of a formula is stored in slot 1, which the notation calls z001. It
            // is copied from the table, so it must be equal to the last bit.
            EXPECT_EQ(run.zahl[1], konst[id]) << spans[0];
            listed.insert(id);
        }
    }
    // Works both ways: a constant that is not 0 must be on the page, and an index holding 0 must
    // not be.
    for (int id = 0; id < kConstCount; ++id)
        EXPECT_EQ(listed.count(id) == 1, konst[id] != 0.0) << "c" << id;
    // The set keeps distinct indices, so a constant listed twice counts once.
    EXPECT_EQ(listed.size(), 40u);
}

} // namespace
