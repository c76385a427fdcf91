// The common names that the fronts read (calc/ov_formula_names.h): typed forms against
// values worked out with the C library, refusals at their place in the typed text with
// their hints, the limit of the read text, and the system's own syntax left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "calc/ov_formula.h"
#include "tests/support/capture.h"

using orvida::Formula;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kE = std::numbers::e;

struct ValueCase {
    const char* typed; // UTF-8
    double x;
    double expected;
};

const std::vector<ValueCase> kValues = {
    {"sqrt(x)", 2.0, std::sqrt(2.0)},
    {"sqrt(sin(x)^2)", -1.2, std::fabs(std::sin(-1.2))},
    {"2^sqrt(x)", 3.0, std::pow(2.0, std::sqrt(3.0))}, // one item: not (2^x)^0.5
    {"sin sqrt(x)", 3.0, std::sin(std::sqrt(3.0))},    // the name takes the whole call
    {"exp(x)", 1.3, std::exp(1.3)},
    {"exp(-x^2)", 0.7, std::exp(-0.49)},
    {"abs(x-3)", 1.0, 2.0},
    {"2abs(x)x", -1.5, 2 * 1.5 * -1.5},
    {"pi", 0.0, kPi},
    {"2pi x", 0.5, kPi},
    {"pix", 2.0, 2 * kPi}, // pi and then x, as the system multiplies letters
    {"PI", 0.0, kPi},
    {"\xCF\x80x", 2.0, 2 * kPi}, // πx
    {"asin x", 0.5, std::asin(0.5)},
    {"acos(x)", 0.5, std::acos(0.5)},
    {"atan x", 2.0, std::atan(2.0)},
    {"acot x", 2.0, kPi / 2 - std::atan(2.0)},
    {"asinh x", 2.0, std::asinh(2.0)},
    {"acosh x", 2.0, std::acosh(2.0)},
    {"atanh(x)", 0.5, std::atanh(0.5)},
    {"acoth x", 2.0, 0.5 * std::log(3.0)},
    {"arcsinh x", 2.0, std::asinh(2.0)},
    {"log10(x)", 1000.0, 3.0},
    {"pow(x, 3)", 1.5, 1.5 * 1.5 * 1.5},
    {"pow(x,2)", 3.0, 9.0},     // the comma at pow's own level parts the arguments
    {"pow(x, 2,5)", 4.0, 32.0}, // a later comma is the decimal mark: 4^2.5
    {"pow(x+1, 0.5)", 3.0, 2.0},
    {"pow(sqrt(x), pow(2, 2))", 3.0, 9.0},
    {"pow(|x,5|, 2)", -4.0, 4.0}, // a comma inside a bar group is no separator
    {"x**2", 3.0, 9.0},
    {"x\xC2\xB2", 3.0, 9.0}, // x²
    {"x\xC2\xB3", 2.0, 8.0}, // x³
    {"x\xC2\xB2"
     "2",
     3.0, 18.0},                  // x²2 is x²·2, not x^22
    {"2\xC2\xB7x", 3.0, 6.0},     // 2·x
    {"2\xC3\x97x", 3.0, 6.0},     // 2×x
    {"\xE2\x88\x92x", 3.0, -3.0}, // −x
    {"1e3", 0.0, 1000.0},
    {"2.5e-3x", 2.0, 0.005},
    {"1,5e+2", 0.0, 150.0},
    // The system's names and syntax pass as they are.
    {"arcsin x", 0.5, std::asin(0.5)},
    {"arsinh x", 2.0, std::asinh(2.0)},
    {"sinh x + cosh x", 0.5, std::sinh(0.5) + std::cosh(0.5)},
    {"lg x + ln x", 10.0, 1.0 + std::log(10.0)},
    {"log x", 100.0, 2.0},
    {"c10^x", 1.3, std::pow(kE, 1.3)},
    {"s in x", 1.0, std::sin(1.0)},
    {"2e", 0.0, 2 * 3.0},        // e stays the parameter e (3 here)
    {"c10e3", 0.0, kE * 3 * 3},  // a constant's digits are no mantissa
    {"2e3.5", 0.0, 2 * 3 * 3.5}, // no exponent where a point follows its digits
};

TEST(FormulaNames, TypedFormsHaveTheValueTheyMean) {
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(c.typed);
        const Formula f(c.typed, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3.0});
        ASSERT_TRUE(f.ok()) << f.error().text << " read as " << f.read();
        EXPECT_NEAR(f(c.x), c.expected, 1e-13 * std::max(1.0, std::fabs(c.expected)));
    }
}

struct RefusalCase {
    const char* typed;
    const char* marks; // carets under the typed text (bytes)
    int16_t code;
    const char* hint; // "" for none
};

const std::vector<RefusalCase> kRefusals = {
    {"sqrt(x+)+1", "      ^^", 0x0F2B, ""},
    {"exp(x*)", "     ^^", 0x0F2A, ""},
    {"sqrt(x", "^^^^^", 4, ""}, // the call left open
    {"e^x", "^", orvida::kErrUnsetParameter,
     "e is the parameter e: Euler's number is c10, or write exp(x)"},
    {"max(x,1)", "^", 0x016D, "the system has no function max"},
    {"2floor(x)", "  ^", 21, "the system has no function floor"}, // l begins no log
    {"sign(x)", "^", 10, "the system has no function sign: its sign function is sgn"},
    {"sqrt x", " ^", 0x0171,
     "sqrt, exp, abs and log10 are read only with their argument in brackets: sqrt(x)"},
    {"pow(x)", "^", 0x0170,
     "pow is read only with two arguments in its bracket, parted by a comma: pow(x, 2)"},
    {"xpi", " ^", 0x0170,
     "a name such as pi, sqrt or asin is read only as a word of its own: write x*pi or x pi"},
    {"x+log(-1)", "  ^^^", 32, // CALCLOG, found by the optimiser at log
     "log is the decimal logarithm (base 10); the natural logarithm is ln"},
    {"\xCF\x80+", "  ^", 1, ""}, // π+: the end of the text, after π's two bytes
};

TEST(FormulaNames, RefusalsPointAtTheTypedTextWithTheirHint) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.typed);
        const Formula f(c.typed);
        const orvida::FormulaError e = f.error();
        ASSERT_NE(e.code, 0);
        EXPECT_EQ(e.code, c.code);
        const std::string marks = c.marks;
        const std::size_t start = marks.find('^');
        EXPECT_EQ(e.position, static_cast<int>(start));
        EXPECT_EQ(e.length, static_cast<int>(marks.size() - start));
        EXPECT_EQ(e.hint, c.hint);
        // Strict, no hint is given.
        EXPECT_EQ(Formula(c.typed, {}, {.strict = true}).error().hint, "");
    }
}

// The console, TranslateString and the strict front refuse sqrt(x) as they always did.
TEST(FormulaNames, TheSystemsOwnSyntaxIsUnchanged) {
    const char* const kMessage = "Test-Error: 0171h. 'q' caused an error.\n";
    double zahl[kZahlSize];
    double konst[kConstCount];
    InitConst(zahl, konst);
    char notation[kStrSize];
    int16_t r = 0;
    const std::string printed =
        CaptureOutput([&] { r = TranslateString(notation, "sqrt(x)", zahl, konst, 1); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(printed, kMessage);
    EXPECT_EQ(ov_TranslateString(notation, "sqrt(x)", zahl, konst), 0x0171);
    const Formula strict("sqrt(x)", {}, {.strict = true});
    const orvida::FormulaError e = strict.error(); // its texts live as long as the formula
    EXPECT_EQ(e.code, 0x0171);
    EXPECT_EQ(e.text, kMessage);
    EXPECT_EQ(e.position, 1);
    EXPECT_EQ(e.stage, "TestSyntax");
    EXPECT_EQ(Formula("sqrt(x)", {}, {.strict = true}).read(), "sqrt(x)");
    // And read, the same text is the system's x^0,5.
    const Formula read("sqrt(x)");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.notation(), Formula("((x)^0,5)", {}, {.strict = true}).notation());
}

// A reading that grows past the translator's 255 characters is refused with the system's
// LENGTH, at the typed piece that did not fit: each sqrt(x)+ (8 typed) reads as
// ((x)^0,5)+ (10 read), so the 26th starts at read 250 and its ")^0,5)" from the typed
// ")" at 8 * 25 + 6 = 206 would end at 259.
TEST(FormulaNames, AReadingBeyondTheLimitIsRefusedAtItsTypedPiece) {
    std::string typed;
    for (int k = 0; k < 31; ++k)
        typed += "sqrt(x)+";
    typed += "x";
    ASSERT_LE(typed.size(), 255u);
    const Formula f(typed);
    const orvida::FormulaError e = f.error();
    EXPECT_EQ(e.code, kErrLength);
    EXPECT_EQ(e.stage, "ReadNames");
    EXPECT_EQ(e.position, 206);
    EXPECT_EQ(e.length, 1);
    // 25 of them are read (250 characters and the x); the translator's own forms, which
    // grow further, are what refuses them.
    std::string fits;
    for (int k = 0; k < 25; ++k)
        fits += "sqrt(x)+";
    const Formula read(fits + "x");
    EXPECT_EQ(read.read().size(), 251u);
    EXPECT_EQ(read.error().code, kErrLength);
    EXPECT_NE(read.error().stage, "ReadNames");
    // Too long as typed stays the translator's refusal at the 256th character.
    const Formula tooLong(std::string(256, 'x'));
    const orvida::FormulaError typedTooLong = tooLong.error();
    EXPECT_EQ(typedTooLong.code, kErrLength);
    EXPECT_EQ(typedTooLong.position, 255);
    EXPECT_EQ(typedTooLong.stage, "TranslateStr");
}

// With cp437 (ov_plot and its page) places count characters of the UTF-8 text, and what
// the reading leaves reaches the translator in code page 437.
TEST(FormulaNames, Cp437PlacesCountCharacters) {
    const orvida::FormulaError bytes = Formula("\xCF\x80\xC2\xB7max(x)").error();
    const orvida::FormulaError chars =
        Formula("\xCF\x80\xC2\xB7max(x)", {}, {.cp437 = true}).error();
    EXPECT_EQ(bytes.position, 4);
    EXPECT_EQ(chars.position, 2);
    const Formula umlaut("x+\xC3\xBC", {}, {.cp437 = true}); // ü, code page 437's 81h
    EXPECT_EQ(umlaut.error().code, 0x0181);
    EXPECT_EQ(umlaut.error().position, 2);
    EXPECT_EQ(umlaut.error().length, 1);
}

// An accepted formula that may not mean what was meant carries a note.
TEST(FormulaNames, NotesForLogAndTheParameterE) {
    EXPECT_EQ(Formula("log x").note(),
              "log is the decimal logarithm (base 10); the natural logarithm is ln");
    EXPECT_EQ(Formula("log10(x)").note(), "");
    EXPECT_EQ(Formula("e^x", {0, 0, 0, 0, 1.0}).note(),
              "e is the parameter e: Euler's number is c10, or write exp(x)");
    EXPECT_EQ(Formula("exp(x)").note(), "");
    EXPECT_EQ(Formula("log x", {}, {.strict = true}).note(), "");
}

} // namespace
