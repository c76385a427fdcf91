// The whole pipeline: results, printed messages, the value of what it makes, capacity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>

#include "../support/capture.h"
#include "../support/notation_value.h"
#include "calc/ov_calc.h"
#include "notation/ov_kora.h"

namespace {

// Each Tables starts zeroed and is then set up by InitConst. Slot 0 of zahl must hold -1
// afterwards, because a notation spells a minus as a product with z000. The numbers of a formula
// follow from slot 1 on. Most tests build a new one for each formula, so that a number left by one
// case cannot make the next one pass.
struct Tables {
    double zahl[kZahlSize] = {};
    double konst[kZahlSize] = {};
    Tables() { InitConst(zahl, konst); }
};

// Compares the notation letter for letter, so bracketing and numbering count as well as the value.
// A reference zNNN is an index into zahl: "x-2^2" gives z001 and z002 for its two typed numbers,
// in their order, and z000 for the minus. The power is bracketed inside the product, so that the
// minus applies to 4 and not to 2.
TEST(TranslateString, WorkedExamples) {
    struct Case {
        const char* formula;
        const char* notation;
    } cases[] = {
        {"2sin(x)^2 - |x| + 3,5E-2x", "+(z001*(s10s(x)^z002))+(z000*[x])+(z003*x)"},
        {"a*x^2+b*x+c", "+(p01*(x^z001))+(p02*x)+p03"},
        {"x", "+x"},
        {"-x", "+((z000*x))"},
        {"sin x", "+s10x"},
        {"sin(x)", "+s10s(x)"},
        {"|x|", "+[x]"},
        {"x-2^2", "+x+(z000*(z001^z002))"},
    };
    for (const Case& c : cases) {
        Tables t;
        char out[kStrSize] = {};
        // The last argument 1 turns messages on, so the empty output below shows that a successful
        // translation is silent even then.
        std::string printed = CaptureOutput([&] {
            EXPECT_EQ(TranslateString(out, c.formula, t.zahl, t.konst, 1), 0) << c.formula;
        });
        EXPECT_STREQ(out, c.notation);
        EXPECT_EQ(printed, "") << c.formula;
    }
}

// TranslateString returns plain 1 for every failure listed here, so the printed message is what
// tells the stages apart. Comparing the whole output also catches a second message from a later
// stage.
TEST(TranslateString, FailurePrintsTheFirstFailingStagesMessageOnce) {
    struct Case {
        const char* formula;
        const char* message;
    } cases[] = {
        {"x++2", "Syntax-Error: 0A2Bh. ++ is illegal.\n"},
        {"2*sin x+", "Error: 0001h EOT. End-of-Term.\n"},
        {"sqrt(x)", "Test-Error: 0171h. 'q' caused an error.\n"},
        {"2E", "Error: 0003h NUMEXP. Number is illegal.\n"},
        {"sin^2 x", "Error: 000Ah SIN. Syntax.\n"},
        {"", "Error: 0001h EOT. End-of-Term.\n"},
        {"   ", "Error: 0001h EOT. End-of-Term.\n"},
        {"xE", "Test-Error: 0145h. 'E' caused an error.\n"},
    };
    for (const Case& c : cases) {
        Tables t;
        char out[kStrSize] = {};
        std::string printed = CaptureOutput([&] {
            EXPECT_EQ(TranslateString(out, c.formula, t.zahl, t.konst, 1), 1) << c.formula;
        });
        EXPECT_EQ(printed, c.message) << c.formula;
        // The same formula again with messages off: the result must still be 1, but nothing may be
        // printed.
        printed = CaptureOutput([&] {
            EXPECT_EQ(TranslateString(out, c.formula, t.zahl, t.konst, 0), 1) << c.formula;
        });
        EXPECT_EQ(printed, "") << c.formula;
    }
}

// The quiet pipeline gives the failing stage's own code, whose message is the one the
// printing pipeline shows, and leaves notation and numbers as they were.
TEST(ov_TranslateString, ReturnsTheFailingStagesCodeAndPrintsNothing) {
    // The codes are the hexadecimal numbers in the messages. In 0x0171 the low byte 71h is the
    // character 'q' that is complained of, and in 0x0A2B the low byte 2Bh is '+'. Small codes such
    // as 10 appear as 000Ah.
    struct Case {
        const char* formula;
        int16_t code;
        const char* message;
    } cases[] = {
        {"x++2", 0x0A2B, "Syntax-Error: 0A2Bh. ++ is illegal.\n"},
        {"2*sin x+", 1, "Error: 0001h EOT. End-of-Term.\n"},
        {"sqrt(x)", 0x0171, "Test-Error: 0171h. 'q' caused an error.\n"},
        {"sin^2 x", 10, "Error: 000Ah SIN. Syntax.\n"},
        {"1E999", kErrNumRange, "Error: 0056h NUMRANGE. Number does not fit.\n"},
    };
    for (const Case& c : cases) {
        Tables t;
        char out[kStrSize] = {};
        // A good translation first: it leaves "+x+z001" in out and 5 in slot 1 of zahl, which the
        // failing call below must not disturb.
        ASSERT_EQ(ov_TranslateString(out, "x+5", t.zahl, t.konst), 0);
        double before[kZahlSize];
        // The copy takes in the whole table, not just the slots in use, so a number written to a
        // free slot before the failure is found too.
        std::memcpy(before, t.zahl, sizeof before);
        int16_t code = 0;
        // The code is assigned inside the lambda because CaptureOutput hands back the printed
        // text, which must be empty here.
        EXPECT_EQ(
            CaptureOutput([&] { code = ov_TranslateString(out, c.formula, t.zahl, t.konst); }), "")
            << c.formula;
        EXPECT_EQ(code, c.code) << c.formula;
        char text[kErrorTextSize];
        // Turning the code into text ties the quiet function to the printing one: both must lead
        // to the same message for the same formula.
        ov_StrErrorText(text, kErrorTextSize, code);
        EXPECT_STREQ(text, c.message) << c.formula;
        EXPECT_STREQ(out, "+x+z001") << c.formula;
        EXPECT_EQ(std::memcmp(before, t.zahl, sizeof before), 0) << c.formula;
    }
}

// A failure at any stage leaves notation and numbers of the last good translation, so
// that the old notation is never evaluated with the new formula's numbers.
TEST(TranslateString, FailureKeepsTheLastGoodNotationAndItsNumbers) {
    // Several of these hold a valid number before the part that fails. In "7x+sin" the 7 would
    // take slot 1, where the 5 of "x+5" is kept, if numbers were stored before the whole formula
    // was accepted.
    const char* failing[] = {"x++2", "7x+sin", "3+sin", "2*10^2+c64", "x-h", "4*2E", "", "1E999"};
    for (const char* formula : failing) {
        Tables t;
        char out[kStrSize] = {};
        ASSERT_EQ(TranslateString(out, "x+5", t.zahl, t.konst, 0), 0);
        double before[kZahlSize];
        std::memcpy(before, t.zahl, sizeof before);
        EXPECT_EQ(TranslateString(out, formula, t.zahl, t.konst, 0), 1) << formula;
        EXPECT_STREQ(out, "+x+z001") << formula;
        EXPECT_EQ(std::memcmp(before, t.zahl, sizeof before), 0) << formula;
        // With the 5 still in slot 1, "+x+z001" at x = 1 is 6. If the 7 of "7x+sin" had leaked
        // into the table, the old notation would give 8.
        EXPECT_DOUBLE_EQ(NotationValue(out, t.zahl, 1.0), 6.0) << formula;
    }
}

// What the translation means, compared with the formula written as C++.
struct ValueCase {
    const char* formula;
    // A std::function and not a plain function pointer, since some of the lambdas capture e or pi.
    std::function<double(double)> expected;
};

// Evaluates the finished notation with its number table and compares it with the same formula in
// C++. The notation itself is not compared, so a change in bracketing passes as long as the value
// stays the same.
TEST(TranslateString, NotationHasTheFormulasValue) {
    const double e = std::numbers::e;
    const double pi = std::numbers::pi;
    // Powers group from the left and a function takes only the item after it: "sin x^2" is sin(x)
    // squared. A leading minus applies after the power, so "-2^2" is -4, but after * it is the
    // sign of a typed number, so "2*-3^2" is 2*9 = 18. A power of ten may join its mantissa only
    // if nothing binds tighter: "2*10^3^2" is 2*1000^2 = 2000000, whereas merging 2*10^3 first
    // would give 2000^2 = 4000000.
    const ValueCase cases[] = {
        {"2sin(x)^2 - |x| + 3,5E-2x",
         [](double x) { return 2 * std::pow(std::sin(x), 2) - std::fabs(x) + 0.035 * x; }},
        {"x-3", [](double x) { return x - 3; }},
        {"-3x", [](double x) { return -3 * x; }},
        {"2-(x+1)", [](double x) { return 2 - (x + 1); }},
        {"x*-x", [](double x) { return x * -x; }},
        {"(x)(x)2", [](double x) { return 2 * x * x; }},
        {"-x^2", [](double x) { return -x * x; }},
        {"-c10^2", [e](double) { return -e * e; }},
        {"x/-c10^2", [e](double x) { return x / -(e * e); }},
        // A negated divisor or exponent is negated as a whole.
        {"x/-x^2", [](double x) { return x / -(x * x); }},
        {"x/-(x+1)", [](double x) { return x / -(x + 1); }},
        {"x/-|x-5|*2", [](double x) { return x / -std::fabs(x - 5) * 2; }},
        {"x/-sin x", [](double x) { return x / -std::sin(x); }},
        {"x/-sin(x)^2", [](double x) { return x / -std::pow(std::sin(x), 2); }},
        {"2^-x^2", [](double x) { return std::pow(2.0, -(x * x)); }},
        {"x^-sin x", [](double x) { return std::pow(x, -std::sin(x)); }},
        {"x^-|x|+1", [](double x) { return std::pow(x, -std::fabs(x)) + 1; }},
        {"x^-c10*x", [e](double x) { return std::pow(x, -e) * x; }},
        {"x/-x/x", [](double x) { return x / -x / x; }},
        {"x*-x^2", [](double x) { return x * -(x * x); }},
        {"sin -x", [](double x) { return std::sin(-x); }},
        {"sin -x^2", [](double x) { return std::sin(-(x * x)); }},
        {"cos -(x+1)*2", [](double x) { return std::cos(-(x + 1)) * 2; }},
        {"tan -|x-1|", [](double x) { return std::tan(-std::fabs(x - 1)); }},
        {"sin -sin x", [](double x) { return std::sin(-std::sin(x)); }},
        {"sinh -x", [](double x) { return std::sinh(-x); }},
        {"cosh -x^2+1", [](double x) { return std::cosh(-(x * x)) + 1; }},
        {"sgn -x", [](double x) { return x > 0 ? -1.0 : 1.0; }},
        {"cot -c10*x", [e](double x) { return x / std::tan(-e); }},
        {"2x/3+1", [](double x) { return 2 * x / 3 + 1; }},
        {"x^(x+1)*2", [](double x) { return std::pow(x, x + 1) * 2; }},
        {"sin x^2", [](double x) { return std::pow(std::sin(x), 2); }},
        {"x*|x^2-5|", [](double x) { return x * std::fabs(x * x - 5); }},
        {"-sin x+cos(2x)", [](double x) { return -std::sin(x) + std::cos(2 * x); }},
        {"x-tanh x", [](double x) { return x - std::tanh(x); }},
        {"ln(x)-lg x", [](double x) { return std::log(x) - std::log10(x); }},
        {"c11*x", [pi](double x) { return pi * x; }},
        {"2E3x", [](double x) { return 2000 * x; }},
        // A minus before a number that is raised to a power: the power binds first.
        {"x-2^2", [](double x) { return x - 4; }},
        {"2-3^2", [](double) { return -7.0; }},
        {"-2^2", [](double) { return -4.0; }},
        {"(-2^2)", [](double) { return -4.0; }},
        {"x-2^2^2", [](double x) { return x - 16; }},
        {"(-2)^2", [](double) { return 4.0; }},
        {"x^-2", [](double x) { return std::pow(x, -2); }},
        {"2*-3^2", [](double) { return 18.0; }},
        {"x+2^2", [](double x) { return x + 4; }},
        {"+2^2", [](double) { return 4.0; }},
        {"x(-3)^2", [](double x) { return 9 * x; }},
        // Mantissa times a power of ten.
        {"3*10^5", [](double) { return 300000.0; }},
        {"2,5*10^-3", [](double) { return 0.0025; }},
        {"2*10^3*10^2", [](double) { return 200000.0; }},
        {"2*10^3*10^2*10^1", [](double) { return 2000000.0; }},
        {"2*10^3x", [](double x) { return 2000 * x; }},
        {"x^2*10^3", [](double x) { return x * x * 1000; }},
        {"x/2*10^3", [](double x) { return x / 2 * 1000; }},
        {"x^-2*10^3", [](double x) { return std::pow(x, -2) * 1000; }},
        {"sin 2*10^3", [](double) { return std::sin(2.0) * 1000; }},
        {"sinh-2*10^3", [](double) { return std::sinh(-2.0) * 1000; }},
        {"sin-c10*10^2", [e](double) { return std::sin(-e) * 100; }},
        {"x/-c10*10^2", [e](double x) { return x / -e * 100; }},
        {"2*10^3^2", [](double) { return 2 * std::pow(std::pow(10.0, 3), 2); }},
        {"-1*10^2", [](double) { return -100.0; }},
        {"-1*10^2+x-1", [](double x) { return -100 + x - 1; }},
        {"10*10^2", [](double) { return 1000.0; }},
        {"2*10^2*x*10^1", [](double x) { return 2000 * x; }},
        {"(2*10^3)x", [](double x) { return 2000 * x; }},
    };
    for (const ValueCase& c : cases) {
        Tables t;
        char out[kStrSize] = {};
        ASSERT_EQ(TranslateString(out, c.formula, t.zahl, t.konst, 0), 0) << c.formula;
        // Slot 0 has to survive the merging of numbers and powers of ten, or each minus written as
        // z000* would change its meaning.
        EXPECT_EQ(t.zahl[0], -1.0) << c.formula;
        // The points are all positive, so that ln, lg and powers with a broken exponent are
        // defined, and they avoid x = 5, where "x/-|x-5|*2" divides by zero.
        for (double x : {0.5, 1.7, 3.0}) {
            const double want = c.expected(x);
            // The bound is absolute near zero and relative for large values: for an expected
            // 2000000 it allows a difference of about 2e-6.
            EXPECT_NEAR(NotationValue(out, t.zahl, x), want, 1e-12 * (1 + std::fabs(want)))
                << c.formula << " -> " << out << " at x = " << x;
        }
    }
}

// Signs and unary plus of typed formulas, each with what it means to its user: a negated
// item ends where the next item begins, a unary plus is nothing, and a minus before a
// typed number after any function name is that number's sign.
TEST(TranslateString, SignsBindExactlyTheirOwnItem) {
    const double e = std::numbers::e;
    // At x = 3, "x/-x-x" must be 3/-3 - 3 = -4; if the negated divisor ran on to the end it would
    // be 3/-6 = -0.5. Typed numbers differ from other items after a function name: "sin -2^2" is
    // sin(-2) squared, while "sin -x^2" in the test above is the sine of -(x*x).
    const ValueCase cases[] = {
        // A negated divisor, exponent or argument followed by more of the formula.
        {"x/-x-x", [](double x) { return x / -x - x; }},
        {"2^-x-x", [](double x) { return std::pow(2.0, -x) - x; }},
        {"sin -x-x", [](double x) { return std::sin(-x) - x; }},
        {"cos -x-(x)", [](double x) { return std::cos(-x) - x; }},
        {"x/-x+x", [](double x) { return x / -x + x; }},
        {"x/-x*x", [](double x) { return x / -x * x; }},
        {"x/-x^2-x", [](double x) { return x / -(x * x) - x; }},
        {"x/-(x+1)-x", [](double x) { return x / -(x + 1) - x; }},
        {"x^-|x|-x", [](double x) { return std::pow(x, -std::fabs(x)) - x; }},
        {"2^-x/x", [](double x) { return std::pow(2.0, -x) / x; }},
        {"x/-sin x-x", [](double x) { return x / -std::sin(x) - x; }},
        {"x/-x^-x-x", [](double x) { return x / -std::pow(x, -x) - x; }},
        {"sinh -x-c10", [e](double x) { return std::sinh(-x) - e; }},
        {"tan -(x)-(x)", [](double x) { return std::tan(-x) - x; }},
        {"x^-c10-x", [e](double x) { return std::pow(x, -e) - x; }},
        // A unary plus after *, / or ^ is nothing.
        {"x*+x", [](double x) { return x * x; }},
        {"x/+x", [](double x) { return x / x; }},
        {"x^+x", [](double x) { return std::pow(x, x); }},
        {"2/+(x+1)", [](double x) { return 2 / (x + 1); }},
        {"x*+sin x", [](double x) { return x * std::sin(x); }},
        {"x*+c10", [e](double x) { return x * e; }},
        {"x*+|x-2|", [](double x) { return x * std::fabs(x - 2); }},
        {"x^+2", [](double x) { return x * x; }},
        {"x/+x-x", [](double x) { return x / x - x; }},
        {"x/-x*+x", [](double x) { return x / -x * x; }},
        // A negated argument that is a function with a negated argument of its own.
        {"sin -sin -cos x", [](double x) { return std::sin(-std::sin(-std::cos(x))); }},
        {"x/-sin -cos x", [](double x) { return x / -std::sin(-std::cos(x)); }},
        {"2^-sin -x^2-x", [](double x) { return std::pow(2.0, -std::sin(-(x * x))) - x; }},
        // After every function name a minus before a typed number is its sign.
        {"sin -2^2", [](double) { return std::pow(std::sin(-2.0), 2); }},
        {"sinh -2^2", [](double) { return std::pow(std::sinh(-2.0), 2); }},
        {"sinh -2^3", [](double) { return std::pow(std::sinh(-2.0), 3); }},
        {"cosh -2^x", [](double x) { return std::pow(std::cosh(-2.0), x); }},
        {"tanh -0,5^2x", [](double x) { return std::pow(std::tanh(-0.5), 2) * x; }},
        {"arsinh -2^2", [](double) { return std::pow(std::asinh(-2.0), 2); }},
        {"sinh -2x", [](double x) { return std::sinh(-2.0) * x; }},
        {"cosh -2^x-x", [](double x) { return std::pow(std::cosh(-2.0), x) - x; }},
    };
    for (const ValueCase& c : cases) {
        Tables t;
        char out[kStrSize] = {};
        ASSERT_EQ(TranslateString(out, c.formula, t.zahl, t.konst, 0), 0) << c.formula;
        for (double x : {0.5, 1.7, 3.0}) {
            const double want = c.expected(x);
            double got = 0.0;
            // NotationValue throws on a notation it cannot read. Catching that here names the
            // formula and its notation, and got is declared outside because the assignment happens
            // within the macro.
            ASSERT_NO_THROW(got = NotationValue(out, t.zahl, x)) << c.formula << " -> " << out;
            EXPECT_NEAR(got, want, 1e-12 * (1 + std::fabs(want)))
                << c.formula << " -> " << out << " at x = " << x;
        }
    }
}

// The letters a to f must reach p[0] to p[5] in that order. The values are different primes, so
// that swapped parameters show in the sum: at x = 1.5 it is 4.5 + 4.5 + 5 - 7/11 + 13, about
// 26.36.
TEST(TranslateString, ParametersKeepTheirPlaces) {
    Tables t;
    char out[kStrSize] = {};
    ASSERT_EQ(TranslateString(out, "ax^2+bx+c-d/e+f", t.zahl, t.konst, 0), 0);
    const double p[6] = {2, 3, 5, 7, 11, 13};
    const double x = 1.5;
    EXPECT_NEAR(NotationValue(out, t.zahl, x, p), 2 * x * x + 3 * x + 5 - 7.0 / 11 + 13, 1e-12);
}

// Capacity: no formula may write past a buffer or the number table.
TEST(TranslateString, TooLongAFormFailsWithItsOwnCode) {
    Tables t;
    char out[kStrSize] = "+old";
    std::string formula;
    // 84 copies make 252 characters, which still fit the buffer as typed. What becomes too long is
    // the form that the stages build by adding references and brackets.
    while (formula.size() < 250)
        formula += "x^2";
    const std::string printed = CaptureOutput(
        [&] { EXPECT_EQ(TranslateString(out, formula.c_str(), t.zahl, t.konst, 1), 1); });
    EXPECT_EQ(printed, "Error: 0050h LENGTH. Term is too long.\n");
    EXPECT_STREQ(out, "+old");
}

TEST(TranslateString, ATextLongerThanItsBufferIsRefusedNotCut) {
    Tables t;
    char out[kStrSize] = "+old";
    // 255 characters fit: 254 blanks around x are x itself.
    const std::string fits = std::string(254, ' ') + "x";
    ASSERT_EQ(ov_TranslateString(out, fits.c_str(), t.zahl, t.konst), 0);
    EXPECT_STREQ(out, "+x");
    // One more would have been cut to the blanks and "x" read as x, the "+1" lost.
    const std::string longer = std::string(254, ' ') + "x+1";
    EXPECT_EQ(ov_TranslateString(out, longer.c_str(), t.zahl, t.konst), kErrLength);
    // Still the notation of the accepted call before; the refused text has not touched it.
    EXPECT_STREQ(out, "+x");
}

TEST(TranslateString, MoreThan63NumbersFailWithTheirOwnCode) {
    // Tables of exactly 64 slots on the heap: the sanitizer run catches a write past them.
    std::unique_ptr<double[]> zahl(new double[kZahlSize]());
    std::unique_ptr<double[]> konst(new double[kZahlSize]());
    InitConst(zahl.get(), konst.get());
    std::string formula = "+";
    // Slot 0 is taken by -1, so 63 constants fill slots 1 to 63. Equal constants do not share a
    // slot, which is why repeating c11 is enough to fill the table.
    for (int i = 0; i < 63; ++i)
        formula += "c11";
    char out[kStrSize] = {};
    EXPECT_EQ(TranslateNumber(out, formula.c_str(), zahl.get(), konst.get()), 0);
    // Pi in the last slot proves that the table may be filled completely; the limit is not reached
    // one number too early.
    EXPECT_EQ(zahl[63], std::numbers::pi);
    // The 64th constant would need slot 64, the first one past the end.
    formula += "c10";
    EXPECT_EQ(TranslateNumber(out, formula.c_str(), zahl.get(), konst.get()), kErrNumbers);
    // The + 1 skips the leading '+', which the single stage was given as part of its source; the
    // pipeline gets the formula as a user types it.
    const std::string printed = CaptureOutput([&] {
        EXPECT_EQ(TranslateString(out, formula.c_str() + 1, zahl.get(), konst.get(), 1), 1);
    });
    EXPECT_EQ(printed, "Error: 0051h NUMBERS. Too many numbers.\n");
    EXPECT_EQ(zahl[0], -1.0);
}

TEST(Stages, EachStageStopsAtTheBufferEnd) {
    double zahl[kZahlSize] = {};
    double konst[kZahlSize] = {};
    InitConst(zahl, konst);
    // Sources that fill their buffer; every stage that lengthens them must stop.
    std::string typed(kStrMaxLen, 'x');
    char dst[kStrSize];
    // A translated text begins with '+', so a source that already has the full length ends up one
    // character too long.
    EXPECT_EQ(TranslateStr(dst, typed.c_str()), kErrLength);
    // The part that did fit is kept up to the last usable character and is terminated, so strlen
    // stays inside dst.
    EXPECT_EQ(std::strlen(dst), static_cast<size_t>(kStrMaxLen));

    const std::string logs = "+" + std::string(127, 'l') + std::string(127, 'g');
    // A single lg leaves plenty of room and must pass. The next source is lg throughout and grows
    // with each one, so it has to stop at the end of the buffer.
    EXPECT_EQ(TranslateLog(dst, ("+" + std::string(127, 'l') + "g").c_str()), 0);
    EXPECT_EQ(TranslateLog(dst,
                           "+lglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglgl"
                           "lglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglgl"
                           "lglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglglgl"
                           "lglglglglglglglglglglglglglglglglglglglglglglglglgl"),
              kErrLength);

    // Each "1+" grows from two characters to five, as in "z001+". The buffer is full at about the
    // 51st number, before the 63 free slots run out, so the code is kErrLength and not
    // kErrNumbers.
    std::string numbers = "+";
    while (numbers.size() < 250)
        numbers += "1+";
    EXPECT_EQ(TranslateNumber(dst, numbers.c_str(), zahl, konst), kErrLength);

    // A letter becomes a reference of three characters, such as p01, so "a+" doubles in length.
    std::string params = "+";
    while (params.size() < 250)
        params += "a+";
    EXPECT_EQ(TranslateParameter(dst, params.c_str()), kErrLength);

    std::string negs = "+";
    while (negs.size() < 250)
        negs += "x-x";
    EXPECT_EQ(TranslateNegX(dst, negs.c_str()), kErrLength);

    // Factors side by side get a * between them, which nearly doubles a source made of x alone.
    std::string muls = "+";
    while (muls.size() < 250)
        muls += "xx";
    EXPECT_EQ(TranslateAddMul(dst, muls.c_str()), kErrLength);

    // 31 copies give 249 characters. Each sin(x) becomes s10s(x), one character longer, so the
    // result would need 280.
    std::string funcs = "+";
    while (funcs.size() < 245)
        funcs += "x-sin(x)";
    EXPECT_EQ(TranslateFunction(dst, funcs.c_str()), kErrLength);

    // Each power gains a pair of brackets: 35 of them add 70 characters to a source of 247. The x
    // appended after the loop gives the last + its operand.
    std::string pows = "+";
    while (pows.size() < 245)
        pows += "x^z001+";
    pows += "x";
    EXPECT_EQ(TranslatePow(dst, pows.c_str()), kErrLength);

    std::string prods = "+";
    while (prods.size() < 245)
        prods += "x*x+";
    prods += "x";
    EXPECT_EQ(TranslateMulDiv(dst, prods.c_str()), kErrLength);
    // Even after the failure the last byte of the buffer is the terminator and no character of the
    // formula.
    EXPECT_EQ(dst[kStrMaxLen], '\0');
}

// 40 separate powers in one term, each of which needs its own pair of brackets. The source has 162
// characters and the result 242, so length is not what limits this case.
TEST(Stages, BracketingRecordsMoreThan32Chains) {
    std::string pows = "+";
    for (int i = 0; i < 40; ++i)
        pows += "x^x+";
    pows += "x";
    char dst[kStrSize];
    ASSERT_EQ(TranslatePow(dst, pows.c_str()), 0);
    std::string expected = "+";
    for (int i = 0; i < 40; ++i)
        expected += "(x^x)+";
    expected += "x";
    EXPECT_EQ(dst, expected);
}

TEST(Stages, FunctionStageLooksAheadOnlyWithinItsSource) {
    // Exactly sized heap copies: the sanitizer run catches any read past them.
    const struct {
        // Mostly function names cut off after one or more letters, where a comparison with the
        // full name could run past the end. A complete name without an argument, such as
        // "+arsinh", fails as well, and "+x" holds no function and must pass.
        const char* text;
        int16_t code;
    } cases[] = {{"+a", 22}, {"+ar", 22}, {"+arc", 22},    {"+arco", 22}, {"+arccos", 11},
                 {"+s", 10}, {"+si", 10}, {"+c", 11},      {"+co", 11},   {"+t", 12},
                 {"+l", 20}, {"+lo", 21}, {"+arsinh", 10}, {"+x", 0}};
    for (const auto& c : cases) {
        // The size counts the terminator, so the allocation ends right behind it and one byte more
        // is already out of bounds.
        const size_t n = std::strlen(c.text) + 1;
        std::unique_ptr<char[]> src(new char[n]);
        std::memcpy(src.get(), c.text, n);
        char dst[kStrSize];
        EXPECT_EQ(TranslateFunction(dst, src.get()), c.code) << c.text;
    }
}

TEST(Stages, UnterminatedBuffersAreReadOnlyWithinTheirSize) {
    double zahl[kZahlSize] = {};
    double konst[kZahlSize] = {};
    InitConst(zahl, konst);
    std::unique_ptr<char[]> src(new char[kStrSize]);
    // All bytes of the buffer are filled and no terminator is left, so a stage that relied on
    // finding one would read past the allocation.
    std::memset(src.get(), 'x', kStrSize);
    src[0] = '+';
    char dst[kStrSize];
    // The results of the stages are dropped, because what matters here is where they read. Each
    // one gets the same src, not the output of the stage before.
    TranslateStr(dst, src.get());
    TestSyntax(src.get());
    TranslateLog(dst, src.get());
    TranslateNumber(dst, src.get(), zahl, konst);
    Translate10Exp(dst, src.get(), zahl);
    TranslateParameter(dst, src.get());
    TranslateNegX(dst, src.get());
    TranslateAddMul(dst, src.get());
    TranslateFunction(dst, src.get());
    TranslatePow(dst, src.get());
    TranslateMulDiv(dst, src.get());
    EXPECT_EQ(TestStr(src.get()), 0);
    // dst holds the output of TranslateMulDiv, the last stage called. With no * or / there is
    // nothing to bracket, so the text comes through at full length and terminated.
    EXPECT_EQ(std::strlen(dst), static_cast<size_t>(kStrMaxLen));
}

TEST(Stages, Translate10ExpIgnoresReferencesOutsideTheTable) {
    double zahl[kZahlSize] = {};
    // With 10 in slot 1 both texts have the shape of a mantissa times a power of ten, which this
    // stage looks for. Reference 999 stands once for the mantissa and once for the exponent; used
    // as an index it would read far outside the 64 slots, so the text has to stay as it is.
    zahl[1] = 10.0;
    char dst[kStrSize];
    EXPECT_EQ(Translate10Exp(dst, "+z999*z001^z002", zahl), 0);
    EXPECT_STREQ(dst, "+z999*z001^z002");
    EXPECT_EQ(Translate10Exp(dst, "+z002*z001^z999", zahl), 0);
    EXPECT_STREQ(dst, "+z002*z001^z999");
}

// Any bytes at all: the pipeline either translates or fails, never crashes.
TEST(TranslateString, SurvivesArbitraryInput) {
    // The fixed seed gives the same formulas in each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // Characters that formulas are made of, so that more of the inputs get past the first checks
    // than random bytes would.
    const std::string alphabet = "()*+-./0123456789E[]^abcdefghilnorstx|, c";
    const double kParams[6] = {1, 2, 3, 4, 5, 6};
    // One table and one out serve all rounds, so each translation also starts with what the
    // earlier ones left behind.
    Tables t;
    char out[kStrSize];
    for (int round = 0; round < 20000; ++round) {
        char in[kStrSize] = {};
        // At most kStrSize - 1 characters, so the zeroed array always keeps a terminator.
        const int len = static_cast<int>(rng() % kStrSize);
        const bool bAnyByte = round % 4 == 0;
        for (int i = 0; i < len; ++i) {
            // Adding 1 keeps the zero byte out, which would end the text early.
            in[i] =
                bAnyByte ? static_cast<char>(1 + rng() % 255) : alphabet[rng() % alphabet.size()];
        }
        const int16_t r = TranslateString(out, in, t.zahl, t.konst, 0);
        ASSERT_TRUE(r == 0 || r == 1);
        // Checked after failures too: the table is used again in the next round, and a changed
        // slot 0 would spoil each minus from then on.
        ASSERT_EQ(t.zahl[0], -1.0) << in;
        // Typed [ and ] pass the syntax test unpaired; the structure builder rejects them.
        const bool bTypedBrackets = std::strpbrk(in, "[]") != nullptr;
        if (r == 0 && !bTypedBrackets) {
            // A successful translation is a well-formed notation: it reads to the end.
            ASSERT_EQ(out[0], '+') << in;
            // The parameters are passed because the letters a to f may occur in the input. Only
            // the reading is tested: the value is ignored, as a random formula may well divide by
            // zero.
            EXPECT_NO_THROW(NotationValue(out, t.zahl, 1.0, kParams)) << in << " -> " << out;
        }
    }
}

} // namespace
