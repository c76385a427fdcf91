// The platform layer's screen output and math library, the error hook, the inverse
// hyperbolic functions and the constant table.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../support/capture.h"
#include "calc/ov_calc.h"
#include "platform/ov_math.h"
#include "platform/ov_mathlib.h"
#include "platform/ov_screen.h"

namespace {

TEST(Screen, ConvertsCodePage437ToUtf8) {
    const std::string printed = CaptureOutput([] {
        // The high bytes stand both in the format and in the %s argument, so the conversion has to
        // cover the formatted text. The argument is split after \xE1 because a hex escape takes
        // every hex digit that follows, and the e of "Größe" is one.
        plat::scr_printf("f\x81r %s \x84\x94\x81\xE1 %d%%",
                         "Gr\x94\xE1"
                         "e",
                         7);
    });
    EXPECT_EQ(printed, "für Größe äöüß 7%");
}

TEST(Screen, EveryHighByteRoundTrips) {
    // The counter is an int, since an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c) {
        // Room for the longest sequence decoded below, three bytes. The length comes from the
        // return value, so no terminator is needed.
        char utf8[3];
        const std::size_t n = plat::cp437_to_utf8(static_cast<unsigned char>(c), utf8);
        // Decode the UTF-8 sequence again.
        char32_t cp = static_cast<unsigned char>(utf8[0]);
        // Masking with 0x3F also drops the sign bits of a negative char. For ü, C3 BC: 0x03 << 6
        // is 0xC0, and with 0x3C that makes 0xFC.
        if (n == 2) cp = ((cp & 0x1F) << 6) | (utf8[1] & 0x3F);
        // For a three-byte character such as E2 94 80: 0x2000 | 0x500 | 0 = 0x2500.
        if (n == 3) cp = ((cp & 0x0F) << 12) | ((utf8[1] & 0x3F) << 6) | (utf8[2] & 0x3F);
        EXPECT_EQ(n == 1, c < 128) << c;
        // Getting all 256 codes back also shows that no two bytes share a character, for the
        // reverse lookup could return just one of them.
        EXPECT_EQ(plat::unicode_to_cp437(cp), c) << c;
    }
    // A character without a place in the code page gives -1, which cannot be mistaken for a byte
    // from 0 to 255.
    EXPECT_EQ(plat::unicode_to_cp437(U'€'), -1);
}

TEST(Screen, LongOutputIsWrittenWhole) {
    // Each byte becomes two in UTF-8, so 5000 bytes in make 10000 out. The bar after them shows
    // that the text behind a long argument is not cut off either.
    const std::string text(5000, '\x81');
    const std::string printed = CaptureOutput([&] { plat::scr_printf("%s|", text.c_str()); });
    std::string expected;
    for (int i = 0; i < 5000; ++i)
        expected += "ü";
    EXPECT_EQ(printed, expected + "|");
}

// Under CaptureOutput the standard output is no terminal. The form feed is then the sole trace of
// the two screen calls, and no escape sequence gets into redirected output.
TEST(Screen, OffATerminalClearingIsAFormFeedAndTheCursorSilent) {
    const std::string printed = CaptureOutput([] {
        plat::_clearscreen();
        plat::_settextposition(20, 1);
        plat::scr_printf("x");
    });
    EXPECT_EQ(printed, "\fx");
}

// Output of a child whose standard output is a pseudo-terminal.
std::string OnTerminal(const std::function<void()>& body) {
    int master = -1;
    // The child gets the pseudo-terminal as its standard input, output and error; the parent reads
    // what it writes from the master side. The body runs in the child's copy of memory, so flags
    // it raises and expectations that fail in it do not reach the parent: callers judge by the
    // returned text.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        body();
        // _exit does not flush stdio buffers, so the output must be flushed first. _exit is used
        // so that the child leaves here, without running the exit handlers inherited from the test
        // program or going on with other tests.
        std::fflush(stdout);
        _exit(0);
    }
    std::string out;
    char buf[256];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Five seconds without output end the reading, so a child that hangs cannot hold up the
        // test run for good.
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = read(master, buf, sizeof buf);
        // Once the child has gone, read on the master gives 0 or, on Linux, an error; both mean
        // the end of the output.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    // Closing the master comes before the wait: it hangs up the terminal, which by default ends a
    // child that is still running after the timeout. Waiting first could block on such a child.
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(Screen, OnATerminalClearingAndCursorAreAnsiSequences) {
    const std::string out = OnTerminal([] {
        plat::_clearscreen();
        plat::_settextposition(20, 1);
        plat::scr_printf("\x84");
    });
    // Clear the screen, cursor home, cursor to row 20 column 1, then ä as its two UTF-8 bytes.
    EXPECT_EQ(out, "\x1b[2J\x1b[H\x1b[20;1H\xC3\xA4");
}

TEST(MathErr, PrintsItsLineAtRow20OnATerminal) {
    const std::string out = OnTerminal([] { mathlib::log(0.0); });
    // The hook sets the cursor but does not clear the screen. The line ends in \r\n because the
    // terminal driver expands the newline; captured output, as in the cases below, has a plain \n.
    EXPECT_EQ(out, "\x1b[20;1HSING:log  arg1:0.000000e+00  arg2:0.000000e+00\r\n");
}

struct MathErrorCase {
    const char* what;
    std::function<double()> call;
    const char* line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MathErrorCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const MathErrorCase& c, std::ostream* os) {
    *os << c.what;
}

class MathError : public testing::TestWithParam<MathErrorCase> {};

TEST_P(MathError, ReturnsZeroPrintsTheLineAndRaisesTheFlag) {
    const MathErrorCase& c = GetParam();
    // The flag is global and stays raised after a report, so it is cleared before the call.
    bDomainGLOBAL = 0;
    // Starts at a value other than the expected one, so that the 0.0 must come from the call.
    double r = -1.0;
    const std::string printed = CaptureOutput([&] { r = c.call(); });
    EXPECT_EQ(printed, c.line) << c.what;
    EXPECT_EQ(r, 0.0) << c.what;
    EXPECT_EQ(bDomainGLOBAL, 1) << c.what;
}

// The line names the library call that failed and its arguments, with arg2 as 0 for functions of
// one argument. The inverse functions therefore report log with the quotient they form: atanh(-1)
// gives 0 / 2 = 0, a SING, and acoth(0.5) gives 1.5 / -0.5 = -3, a DOMAIN.
INSTANTIATE_TEST_SUITE_P(
    Wrappers, MathError,
    testing::Values(MathErrorCase{"log(-1)", [] { return mathlib::log(-1.0); },
                                  "DOMAIN:log  arg1:-1.000000e+00  arg2:0.000000e+00\n"},
                    MathErrorCase{"log(0)", [] { return mathlib::log(0.0); },
                                  "SING:log  arg1:0.000000e+00  arg2:0.000000e+00\n"},
                    MathErrorCase{"log10(-2)", [] { return mathlib::log10(-2.0); },
                                  "DOMAIN:log10  arg1:-2.000000e+00  arg2:0.000000e+00\n"},
                    MathErrorCase{"log10(0)", [] { return mathlib::log10(0.0); },
                                  "SING:log10  arg1:0.000000e+00  arg2:0.000000e+00\n"},
                    MathErrorCase{"asin(2)", [] { return mathlib::asin(2.0); },
                                  "DOMAIN:asin  arg1:2.000000e+00  arg2:0.000000e+00\n"},
                    MathErrorCase{"acos(-1.5)", [] { return mathlib::acos(-1.5); },
                                  "DOMAIN:acos  arg1:-1.500000e+00  arg2:0.000000e+00\n"},
                    MathErrorCase{"pow(-8, 1/3)", [] { return mathlib::pow(-8.0, 0.5); },
                                  "DOMAIN:pow  arg1:-8.000000e+00  arg2:5.000000e-01\n"},
                    MathErrorCase{"pow(0, -1)", [] { return mathlib::pow(0.0, -1.0); },
                                  "SING:pow  arg1:0.000000e+00  arg2:-1.000000e+00\n"},
                    MathErrorCase{"pow(10, 400)", [] { return mathlib::pow(10.0, 400.0); },
                                  "OVERFLOW:pow  arg1:1.000000e+01  arg2:4.000000e+02\n"},
                    MathErrorCase{"pow(10, -400)", [] { return mathlib::pow(10.0, -400.0); },
                                  "UNDERFLOW:pow  arg1:1.000000e+01  arg2:-4.000000e+02\n"},
                    MathErrorCase{"sinh(1000)", [] { return mathlib::sinh(1000.0); },
                                  "OVERFLOW:sinh  arg1:1.000000e+03  arg2:0.000000e+00\n"},
                    MathErrorCase{"cosh(-1000)", [] { return mathlib::cosh(-1000.0); },
                                  "OVERFLOW:cosh  arg1:-1.000000e+03  arg2:0.000000e+00\n"},
                    MathErrorCase{"sin(1e17)", [] { return mathlib::sin(1e17); },
                                  "TLOSS:sin  arg1:1.000000e+17  arg2:0.000000e+00\n"},
                    MathErrorCase{"cos(-1e17)", [] { return mathlib::cos(-1e17); },
                                  "TLOSS:cos  arg1:-1.000000e+17  arg2:0.000000e+00\n"},
                    MathErrorCase{"tan(1e9)", [] { return mathlib::tan(1e9); },
                                  "PLOSS:tan  arg1:1.000000e+09  arg2:0.000000e+00\n"},
                    MathErrorCase{"atanh(-1)", [] { return ov_math::atanh(-1.0); },
                                  "SING:log  arg1:0.000000e+00  arg2:0.000000e+00\n"},
                    MathErrorCase{"acoth(0.5)", [] { return ov_math::acoth(0.5); },
                                  "DOMAIN:log  arg1:-3.000000e+00  arg2:0.000000e+00\n"}));

TEST(MathLib, ValuesInsideTheDomainPassUnreported) {
    bDomainGLOBAL = 0;
    const std::string printed = CaptureOutput([] {
        EXPECT_DOUBLE_EQ(mathlib::sin(1.0), std::sin(1.0));
        EXPECT_DOUBLE_EQ(mathlib::cos(1.0), std::cos(1.0));
        EXPECT_DOUBLE_EQ(mathlib::tan(1.0), std::tan(1.0));
        EXPECT_DOUBLE_EQ(mathlib::asin(1.0), std::asin(1.0));
        EXPECT_DOUBLE_EQ(mathlib::acos(-1.0), std::acos(-1.0));
        EXPECT_DOUBLE_EQ(mathlib::atan(1e300), std::atan(1e300));
        EXPECT_DOUBLE_EQ(mathlib::sinh(2.0), std::sinh(2.0));
        EXPECT_DOUBLE_EQ(mathlib::cosh(2.0), std::cosh(2.0));
        // tanh levels off at 1, so an argument that makes sinh and cosh overflow is an ordinary
        // one here.
        EXPECT_DOUBLE_EQ(mathlib::tanh(1000.0), 1.0);
        EXPECT_DOUBLE_EQ(mathlib::log(2.0), std::log(2.0));
        EXPECT_DOUBLE_EQ(mathlib::log10(1000.0), 3.0);
        // A negative base is inside the domain when the exponent is whole; with 0.5 the same call
        // reports DOMAIN.
        EXPECT_DOUBLE_EQ(mathlib::pow(-2.0, 3.0), -8.0);
        EXPECT_DOUBLE_EQ(mathlib::pow(0.0, 0.0), 1.0);
        EXPECT_DOUBLE_EQ(mathlib::pow(2.0, 0.5), std::sqrt(2.0));
        double ipart = 0.0;
        // modf cuts towards zero and both parts keep the sign: -2.75 is -2 and -0.75, not -3 and
        // 0.25.
        EXPECT_DOUBLE_EQ(mathlib::modf(-2.75, &ipart), -0.75);
        EXPECT_DOUBLE_EQ(ipart, -2.0);
        EXPECT_DOUBLE_EQ(mathlib::sin(1e8), std::sin(1e8));
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(bDomainGLOBAL, 0);
}

// The inline common case of a wrapper gives what the full wrapper gives: the same bits,
// the same report and flag, for every kind of argument.
TEST(MathLib, InlineCommonCaseIsTheCheckedWrapper) {
    const double kMax = std::numeric_limits<double>::max();
    const double kInf = std::numeric_limits<double>::infinity();
    const double args[] = {0.0,  -0.0,  1e-310,       -1e-310, 0.5,   -0.5,   1.0,   -1.0, 2.0,
                           -3.0, 1e8,   -1e8,         3e8,     -3e8,  1e17,   1e300, kMax, -kMax,
                           kInf, -kInf, std::nan(""), 709.0,   710.0, -745.0, 1e-300};
    // The result is kept as bits because a comparison of doubles would take 0.0 and -0.0 for equal
    // and a NaN for different from itself.
    struct Outcome {
        uint64_t bits;
        std::string printed;
        int16_t flag;
    };
    // Each run clears the flag first and reads it before the next run starts, so the fast call's
    // report cannot pass for the checked one's.
    const auto run = [](const std::function<double()>& f) {
        bDomainGLOBAL = 0;
        double r = 0.0;
        Outcome o;
        o.printed = CaptureOutput([&] { r = f(); });
        std::memcpy(&o.bits, &r, sizeof r);
        o.flag = bDomainGLOBAL;
        return o;
    };
    const auto same = [&](const char* what, const std::function<double()>& fast,
                          const std::function<double()>& checked) {
        const Outcome a = run(fast), b = run(checked);
        EXPECT_EQ(a.bits, b.bits) << what;
        EXPECT_EQ(a.printed, b.printed) << what;
        EXPECT_EQ(a.flag, b.flag) << what;
    };
    for (double x : args) {
        const std::string at = " at " + std::to_string(x);
        same(("sin" + at).c_str(), [x] { return mathlib::sin(x); },
             [x] { return mathlib::checked::sin(x); });
        same(("cos" + at).c_str(), [x] { return mathlib::cos(x); },
             [x] { return mathlib::checked::cos(x); });
        same(("tan" + at).c_str(), [x] { return mathlib::tan(x); },
             [x] { return mathlib::checked::tan(x); });
        same(("log" + at).c_str(), [x] { return mathlib::log(x); },
             [x] { return mathlib::checked::log(x); });
        same(("log10" + at).c_str(), [x] { return mathlib::log10(x); },
             [x] { return mathlib::checked::log10(x); });
        // The same list serves as exponents, which makes 25 * 25 = 625 pairs, among them zero,
        // infinite and NaN values on either side.
        for (double y : args) {
            const std::string pa = "pow" + at + ", " + std::to_string(y);
            same(
                pa.c_str(), [x, y] { return mathlib::pow(x, y); },
                [x, y] { return mathlib::checked::pow(x, y); });
        }
    }
    bDomainGLOBAL = 0;
}

// The quiet calls take the C library's functions behind its errno wrappers: they must
// give the wrapped functions' bits wherever a quiet call is made. log and log10 over every
// binade of the positive doubles; pow over every binade of the base, by exponents whole,
// fractional, tiny and huge, wherever the power is a normal number (mathlib::QuietPow,
// QuietPowResult). Through pointers, so that the compiler cannot fold the calls.
TEST(MathLib, CoresGiveTheBitsOfTheWrappedFunctions) {
    double (*volatile logOf)(double) = ::log;
    double (*volatile log10Of)(double) = ::log10;
    double (*volatile powOf)(double, double) = ::pow;
    const mathlib::LibmCores& cores = mathlib::Cores();
    const auto bits = [](double v) {
        uint64_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    // The fixed seed gives the same draws in each run, so a failure can be repeated.
    std::mt19937_64 draw(20270103);
    // The shift leaves 53 random bits, scaled to a fraction below 1; adding 1 and scaling by 2^e
    // puts the number in binade e. Below e = -1022 the result is subnormal and rounded to fewer
    // bits, down to one or two times the smallest double at e = -1074.
    const auto within = [&](int e) {
        return std::ldexp(1.0 + static_cast<double>(draw() >> 11) * 0x1p-53, e);
    };
    const double exponents[] = {2.01, 0.5, -2.5, 1.5, -0.3, 3.0, -1.0, 2.0, 1e-300, 1e300, 1023.5};
    int powers = 0;
    for (int e = -1074; e <= 1023; ++e) {
        for (int k = 0; k < 40; ++k) {
            const double x = within(e);
            // ASSERT rather than EXPECT: a core that differs would otherwise flood the log from
            // the 2098 * 40 bases.
            ASSERT_EQ(bits(cores.log(x)), bits(logOf(x))) << "log at " << x;
            ASSERT_EQ(bits(cores.log10(x)), bits(log10Of(x))) << "log10 at " << x;
            for (double y : exponents) {
                const double want = powOf(x, y);
                // QuietPow screens the arguments and QuietPowResult the wrapped function's result.
                // Pairs that either one refuses are not compared, since no quiet call stands for
                // them.
                if (!mathlib::QuietPow(x, y) || !mathlib::QuietPowResult(want)) continue;
                ++powers;
                ASSERT_EQ(bits(cores.pow(x, y)), bits(want)) << "pow at " << x << ", " << y;
            }
            // A random exponent with magnitude from 2^-6 to 64, negative for odd k, beside the
            // fixed ones above.
            const double y = within(static_cast<int>(draw() % 12) - 6) * (k % 2 ? -1.0 : 1.0);
            const double want = powOf(x, y);
            if (!mathlib::QuietPowResult(want)) continue;
            ++powers;
            ASSERT_EQ(bits(cores.pow(x, y)), bits(want)) << "pow at " << x << ", " << y;
        }
    }
    // Guards against screens that refuse nearly everything, which would let the test pass with
    // little compared. The most possible is 83920 bases * 12 exponents = 1007040.
    EXPECT_GT(powers, 400000);
}

TEST(MathErr, UnknownTypeOnlyRaisesTheFlag) {
    bDomainGLOBAL = 0;
    // Type 9 has no text in the hook, so no line is printed, yet the hook still returns 1 and
    // raises the flag.
    matherr_data e{9, "log", 1.0, 2.0, 5.0};
    int16_t r = 0;
    const std::string printed = CaptureOutput([&] { r = matherr(&e); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(bDomainGLOBAL, 1);
}

TEST(InverseHyperbolic, EdgeCases) {
    bDomainGLOBAL = 0;
    const std::string printed = CaptureOutput([] {
        EXPECT_EQ(ov_math::asinh(0.0), 0.0);
        EXPECT_NEAR(ov_math::asinh(-1000.0), -7.6009027, 1e-6);
        // Large negative arguments, by the odd symmetry: no cancelling to log of 0.
        EXPECT_NEAR(ov_math::asinh(-1e9), -21.4164130175, 1e-9);
        // Here x*x would be 1e400, beyond the double range, so this also tries the overflow case
        // for a negative argument: -(ln(1e200) + ln 2).
        EXPECT_NEAR(ov_math::asinh(-1e200), -461.210165779369, 1e-12);
        EXPECT_NEAR(ov_math::asinh(1.5), std::asinh(1.5), 1e-15);
        EXPECT_EQ(ov_math::acosh(1.0), 0.0);
        EXPECT_EQ(ov_math::acosh(0.5), 0.0);
        EXPECT_NEAR(ov_math::acosh(3.0), std::acosh(3.0), 1e-15);
        EXPECT_EQ(ov_math::atanh(0.0), 0.0);
        EXPECT_NEAR(ov_math::atanh(0.5), std::atanh(0.5), 1e-15);
        // The quotient is (1 - 2) / (-2 - 1) = 1/3, and half its logarithm is -0.5493.
        EXPECT_NEAR(ov_math::acoth(-2.0), -0.5493061443, 1e-10);
        EXPECT_NEAR(ov_math::acoth(3.0), std::atanh(1.0 / 3.0), 1e-15);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(bDomainGLOBAL, 0);
}

// Where x*x leaves the double range the root of x*x +- 1 is |x| itself: the values are
// ln(2x), with no overflow on the way; below that bound the given order of operations,
// and for negative x the odd symmetry.
TEST(InverseHyperbolic, HugeArgumentsDoNotOverflow) {
    bDomainGLOBAL = 0;
    const double kMax = std::numeric_limits<double>::max();
    const std::string printed = CaptureOutput([&] {
        // 1e155 squared is 1e310, above the largest double of about 1.8e308, so all four arguments
        // take the overflow path.
        for (double x : {1e155, 1e200, 1e300, kMax}) {
            // The logarithms are added because 2 * x would itself overflow for kMax.
            const double want = std::log(x) + std::log(2.0);
            EXPECT_NEAR(ov_math::asinh(x), want, 1e-13 * want) << x;
            EXPECT_NEAR(ov_math::acosh(x), want, 1e-13 * want) << x;
        }
        // 1e154 squared is 1e308, which still fits, so this is close below the bound.
        for (double x : {1e150, 1e154, 3.5}) {
            const double t = x * x;
            // Compared exactly, so the expected value must take the same steps: pow by 0.5 and not
            // sqrt, which can differ in the last bit.
            EXPECT_EQ(ov_math::asinh(x), std::log(std::pow(t + 1.0, 0.5) + x)) << x;
            EXPECT_EQ(ov_math::asinh(-x), -ov_math::asinh(x)) << x;
        }
        EXPECT_EQ(ov_math::acosh(1e150), std::log(std::pow(1e300 - 1.0, 0.5) + 1e150));
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(bDomainGLOBAL, 0);
}

TEST(InitConst, FillsTheTableAndTheSharedMinusOne) {
    double zahl[64];
    double konst[64];
    // The filler 7.0 tells an entry that InitConst leaves alone from one that it sets to 0.
    for (double& v : zahl)
        v = 7.0;
    for (double& v : konst)
        v = 7.0;
    InitConst(zahl, konst);
    EXPECT_EQ(zahl[0], -1.0);
    EXPECT_EQ(zahl[1], 7.0);
    // The doubles nearest pi and e, not the ten digits that screens print.
    EXPECT_EQ(konst[11], 3.141592653589793);
    EXPECT_EQ(konst[10], 2.718281828459045);
    for (int id = 0; id < 10; ++id)
        EXPECT_EQ(konst[id], 7.0) << id; // never written
    // These entries are set to 0, not left out: the filler is gone.
    for (int id : {12, 13, 14, 50, 51, 55, 59, 63})
        EXPECT_EQ(konst[id], 0.0) << id;
    const struct {
        int id;
        double value;
    } samples[] = {{15, 1.6726485e-27}, {16, 96484.56},      {19, 299792458.0}, {20, 6.626176e-34},
                   {26, 6.022045e23},   {28, 0.02241383},    {29, 9.80665},     {38, 7.2973506e-3},
                   {45, 1.097373177e7}, {49, 2.0678506e-15}, {60, 12756280.0},  {61, 12713510.0},
                   {62, 5.974e24},      {30, 8.31441},       {47, 1.438786e-2}};
    // The tolerance is relative because the values run from about 1e-34 to 1e24; 1e-15 allows a
    // few units in the last place.
    for (const auto& s : samples)
        EXPECT_NEAR(konst[s.id], s.value, std::fabs(s.value) * 1e-15) << s.id;
    // The constant and the same number typed agree within the last bit.
    EXPECT_LE(std::fabs(konst[38] - 7.2973506E-3),
              std::nextafter(7.2973506E-3, 1.0) - 7.2973506E-3);
    // The count catches a constant lost or added outside the samples: of the 54 entries from 10
    // on, 40 hold a value and 14 are 0. An entry left unwritten would still hold 7.0 and be
    // counted too.
    int nonzero = 0;
    for (int id = 10; id < 64; ++id)
        nonzero += konst[id] != 0.0;
    EXPECT_EQ(nonzero, 40);
}

} // namespace
