// The inverse hyperbolic functions and the arc cotangent: accuracy against a table of
// 25-digit values (tests/data/inverse_hyperbolic.py), which also holds e and pi for the
// constant table; their error reports, and the plain forms where they are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/capture.h"
#include "../support/value_table.h"
#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "platform/ov_math.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello_function.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The constant table as the libraries fill it.
const double* Constants() {
    static const double* const konst = [] {
        static double zahl[kZahlSize], table[kConstCount];
        InitConst(zahl, table);
        return table;
    }();
    return konst;
}

// The arc cotangent as every evaluation path takes it: the function table's step with
// the constant table's pi / 2.
double Arccot(double x) {
    double v = std::nan("");
    EXPECT_EQ(vello::ApplyFunction(kOfArccot, x, Constants()[kConstPi] * 0.5, v),
              vello::FnResult::ok);
    return v;
}

double Call(const std::string& fn, double x) {
    if (fn == "asinh") return ov_math::asinh(x);
    if (fn == "acosh") return ov_math::acosh(x);
    if (fn == "atanh") return ov_math::atanh(x);
    if (fn == "acoth") return ov_math::acoth(x);
    if (fn == "arccot") return Arccot(x);
    if (fn == "const") return Constants()[static_cast<int>(x)]; // x is the index
    ADD_FAILURE() << "unknown function " << fn;
    return std::nan("");
}

// The constants are the doubles nearest them; the functions within 2 ulp.
long double Allowed(const std::string& fn) {
    return fn == "const" ? 0.5L : 2.0L;
}

using ov_test::UlpError;

// A row of the table: the function, its argument and the true value.
struct Row {
    std::string fn;
    double x;
    long double value;
    // Counted from 1 over all lines of the file, comments and blank ones included, so that a
    // message leads straight to the row.
    int line;
};

std::vector<Row> ReadTable() {
    std::vector<Row> rows;
    for (const ov_test::ValueRow& r : ov_test::ReadValueTable("inverse_hyperbolic.tsv", 1))
        rows.push_back({r.fn, r.args[0], r.value, r.line});
    return rows;
}

TEST(InverseHyperbolicTable, CoversEveryFunction) {
    std::map<std::string, int> count;
    for (const Row& r : ReadTable())
        ++count[r.fn];
    for (const char* fn : {"asinh", "acosh", "atanh", "acoth", "arccot"})
        EXPECT_GE(count[fn], 300) << fn;
    EXPECT_EQ(count["const"], 2); // e and pi
    EXPECT_EQ(count.size(), 6u);
}

// Every function's row within 2 ulp, every constant within half an ulp, and without a
// report: the table holds arguments inside the domains only.
TEST(InverseHyperbolicTable, EveryValueWithinTwoUlps) {
    const std::vector<Row> rows = ReadTable();
    ASSERT_GE(rows.size(), 2000u);
    struct Worst {
        long double error = -1.0L;
        const Row* row = nullptr;
        double got = 0.0;
        int over = 0;
    };
    std::map<std::string, Worst> worst;
    bDomainGLOBAL = 0;
    const std::string printed = CaptureOutput([&] {
        for (const Row& r : rows) {
            const double y = Call(r.fn, r.x);
            long double error = UlpError(y, r.value);
            // A zero keeps its sign; a wrong one counts as far off.
            if (r.value == 0.0L && std::signbit(y) != std::signbit(r.value)) error = 1e9L;
            if (std::isnan(y)) error = 1e9L;
            Worst& w = worst[r.fn];
            if (error > Allowed(r.fn)) ++w.over;
            if (error > w.error) w = {error, &r, y, w.over};
        }
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(bDomainGLOBAL, 0);
    for (const auto& [fn, w] : worst) {
        char at[160];
        std::snprintf(at, sizeof at, "%s(%a) = %a, true %.21Lg (line %d)", fn.c_str(), w.row->x,
                      w.got, w.row->value, w.row->line);
        EXPECT_LE(w.error, Allowed(fn)) << w.over << " rows beyond the bound; worst "
                                        << static_cast<double>(w.error) << " ulp: " << at;
    }
}

// The error reports are those of the plain forms: the hook's line, result 0.0 and the
// flag. artanh and arcoth report their pole at +1 as at -1.
struct ReportCase {
    const char* what;
    // Stored as a callable so that the function runs only inside the capture and after the flag
    // has been cleared, not while the table is built.
    std::function<double()> call;
    // The complete expected output with its newline, so a second report would fail the comparison.
    // arg1 is the quotient that would go to the logarithm.
    const char* line;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.what;
}

class InverseHyperbolicReport : public testing::TestWithParam<ReportCase> {};

TEST_P(InverseHyperbolicReport, PrintsTheLineReturnsZeroAndRaisesTheFlag) {
    const ReportCase& c = GetParam();
    bDomainGLOBAL = 0;
    // A start value other than 0 makes sure that the zero comes from the call.
    double r = -1.0;
    const std::string printed = CaptureOutput([&] { r = c.call(); });
    EXPECT_EQ(printed, c.line);
    EXPECT_EQ(r, 0.0);
    // -0.0 compares equal to 0.0 in the check above, so the sign is checked separately.
    EXPECT_FALSE(std::signbit(r));
    EXPECT_EQ(bDomainGLOBAL, 1);
    // The flag is global, and the tests that follow should not find it set.
    bDomainGLOBAL = 0;
}

// A zero quotient is reported as SING and a negative one as DOMAIN. For atanh(-2) it is (1 - 2) /
// (1 + 2) = -1/3, for acoth(-0.25) it is 0.75 / -1.25 = -0.6. At -1e300 the 1 is lost in rounding
// on both sides of the division, which leaves exactly -1.
INSTANTIATE_TEST_SUITE_P(
    OutOfDomain, InverseHyperbolicReport,
    testing::Values(ReportCase{"atanh(-1)", [] { return ov_math::atanh(-1.0); },
                               "SING:log  arg1:0.000000e+00  arg2:0.000000e+00\n"},
                    ReportCase{"atanh(1)", [] { return ov_math::atanh(1.0); },
                               "SING:log  arg1:0.000000e+00  arg2:0.000000e+00\n"},
                    // (1 + x) / (1 - x) = 2.5 / -0.5
                    ReportCase{"atanh(1.5)", [] { return ov_math::atanh(1.5); },
                               "DOMAIN:log  arg1:-5.000000e+00  arg2:0.000000e+00\n"},
                    ReportCase{"atanh(-2)", [] { return ov_math::atanh(-2.0); },
                               "DOMAIN:log  arg1:-3.333333e-01  arg2:0.000000e+00\n"},
                    // 1 + x rounds to 2: 2 / -2^-52
                    ReportCase{"atanh(1 + 2^-52)", [] { return ov_math::atanh(1.0 + 0x1p-52); },
                               "DOMAIN:log  arg1:-9.007199e+15  arg2:0.000000e+00\n"},
                    ReportCase{"atanh(-1e300)", [] { return ov_math::atanh(-1e300); },
                               "DOMAIN:log  arg1:-1.000000e+00  arg2:0.000000e+00\n"},
                    ReportCase{"acoth(1)", [] { return ov_math::acoth(1.0); },
                               "SING:log  arg1:0.000000e+00  arg2:0.000000e+00\n"},
                    // (1 + x) / (x - 1) = 0 / -2 = -0
                    ReportCase{"acoth(-1)", [] { return ov_math::acoth(-1.0); },
                               "SING:log  arg1:-0.000000e+00  arg2:0.000000e+00\n"},
                    ReportCase{"acoth(0.5)", [] { return ov_math::acoth(0.5); },
                               "DOMAIN:log  arg1:-3.000000e+00  arg2:0.000000e+00\n"},
                    ReportCase{"acoth(0)", [] { return ov_math::acoth(0.0); },
                               "DOMAIN:log  arg1:-1.000000e+00  arg2:0.000000e+00\n"},
                    ReportCase{"acoth(-0.25)", [] { return ov_math::acoth(-0.25); },
                               "DOMAIN:log  arg1:-6.000000e-01  arg2:0.000000e+00\n"},
                    // 1 + x rounds to 2: 2 / -2^-53
                    ReportCase{"acoth(1 - 2^-53)", [] { return ov_math::acoth(1.0 - 0x1p-53); },
                               "DOMAIN:log  arg1:-1.801440e+16  arg2:0.000000e+00\n"}));

// Copies the bit pattern, so that 0.0 and -0.0 differ and a deviation in the last bit shows.
// memcpy is the well-defined way to read a double as an integer.
uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Arguments with an exact or undefined value that pass without a report: arcosh below 1,
// NaN, the infinities.
TEST(InverseHyperbolic, SpecialArgumentsPassUnreported) {
    const double nan = std::nan("");
    const struct {
        const char* what;
        double (*f)(double);
        double x;
        double want; // compared bit for bit; any NaN for a NaN
    } cases[] = {
        {"acosh(0.5)", ov_math::acosh, 0.5, 0.0},
        {"acosh(1 - 2^-53)", ov_math::acosh, 1.0 - 0x1p-53, 0.0},
        {"acosh(0)", ov_math::acosh, 0.0, 0.0},
        {"acosh(-3)", ov_math::acosh, -3.0, 0.0},
        {"acosh(-inf)", ov_math::acosh, -kInf, 0.0},
        {"acosh(nan)", ov_math::acosh, nan, nan},
        {"asinh(nan)", ov_math::asinh, nan, nan},
        {"atanh(nan)", ov_math::atanh, nan, nan},
        {"acoth(nan)", ov_math::acoth, nan, nan},
        {"asinh(inf)", ov_math::asinh, kInf, kInf},
        {"asinh(-inf)", ov_math::asinh, -kInf, -kInf},
        {"acosh(inf)", ov_math::acosh, kInf, kInf},
        {"acoth(inf)", ov_math::acoth, kInf, 0.0},
        {"acoth(-inf)", ov_math::acoth, -kInf, -0.0},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a raised flag is blamed on the right argument.
        bDomainGLOBAL = 0;
        double r = 0.0;
        const std::string printed = CaptureOutput([&] { r = c.f(c.x); });
        EXPECT_EQ(printed, "") << c.what;
        EXPECT_EQ(bDomainGLOBAL, 0) << c.what;
        // NaN has many bit patterns, and which one comes back is not part of the expectation.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(r)) << c.what << " = " << r;
        else
            EXPECT_EQ(Bits(r), Bits(c.want)) << c.what << " = " << r;
    }
}

// The plain forms' square root is pow(t, 0.5) to the bit. Called through a pointer, so
// that the compiler cannot take pow by 0.5 for anything else.
double (*volatile gPow)(double, double) = std::pow;

double FromBits(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

TEST(InverseHyperbolic, RootAsPowGivesPowsBits) {
    std::mt19937_64 random(7);
    std::vector<double> ts = {1.0,  1.0 + 0x1p-52, 2.0, 3.0, DBL_MAX, std::nextafter(DBL_MAX, 0.0),
                              kInf, std::nan("")};
    // Every binade from 1 to DBL_MAX, where pow and sqrt part in about 1 of 7000.
    for (int k = 0; k < 1'000'000; ++k) {
        const uint64_t exponent = 1023 + random() % 1024;
        ts.push_back(FromBits(exponent << 52 | (random() & ((uint64_t{1} << 52) - 1))));
    }
    // Roots next to a midpoint between two doubles, where the C library's pow decides, and
    // next to powers of 2, where the ulp changes.
    for (int k = 0; k < 100'000; ++k) {
        const double s =
            FromBits((1023 + random() % 511) << 52 | (random() & ((uint64_t{1} << 52) - 1)));
        const long double m = (static_cast<long double>(s) + std::nextafter(s, kInf)) / 2.0L;
        const double t = static_cast<double>(m * m);
        for (int d = -3; d <= 3; ++d)
            ts.push_back(FromBits(Bits(t) + d));
    }
    for (int e = 0; e <= 1022; e += 2)
        for (int d = -3; d <= 3; ++d)
            ts.push_back(FromBits(Bits(std::ldexp(1.0, e)) + d));
    int differing = 0;
    for (double t : ts) {
        if (!(t >= 1.0) && !std::isnan(t)) continue;
        const double want = gPow(t, 0.5), got = ov_math::RootAsPow(t);
        if (Bits(got) == Bits(want) || (std::isnan(got) && std::isnan(want))) continue;
        if (++differing <= 5)
            ADD_FAILURE() << std::hexfloat << "t = " << t << ": " << got << ", pow gives " << want;
    }
    EXPECT_EQ(differing, 0) << "of " << ts.size();
}

// The prescribed order of operations, each step rounded to double on its own.
double PrescribedAsinh(double x) {
    // volatile forces each step to be stored as a double. Otherwise the compiler might fuse the
    // product and the sum, or keep extra precision, and the last bit could differ.
    volatile double t = x * x;
    // From about 1.34e154 on the square overflows: 2e154 would give 4e308. The 1 no longer matters
    // at that size, so the result is the logarithm of 2x, taken as a sum because 2x itself can
    // overflow. An infinite x is left to the normal path.
    if (std::isinf(t) && std::isfinite(x)) return mathlib::log(x) + mathlib::log(2.0);
    t = t + 1.0;
    // The root is taken through pow from mathlib, since another routine may round the last bit
    // differently and the comparison allows no difference.
    volatile double r = mathlib::pow(t, 0.5);
    r = r + x;
    return mathlib::log(r);
}
double PrescribedAcosh(double x) {
    volatile double t = x * x;
    if (std::isinf(t) && std::isfinite(x)) return mathlib::log(x) + mathlib::log(2.0);
    t = t - 1.0;
    volatile double r = mathlib::pow(t, 0.5);
    r = r + x;
    return mathlib::log(r);
}
// For x = 0.5 this is log(1.5 / 0.5) * 0.5, half the logarithm of 3. The argument 1 - 2^-53 still
// works, because the denominator is then exactly 2^-53 and not zero.
double PrescribedAtanh(double x) {
    const volatile double n = 1.0 + x;
    const volatile double d = 1.0 - x;
    return mathlib::log(n / d) * 0.5;
}
double PrescribedAcoth(double x) {
    const volatile double n = 1.0 + x;
    // The difference is taken this way round so that the quotient is positive outside [-1, 1]: x =
    // 2 gives 3 / 1, and x = -1.5 gives -0.5 / -2.5 = 0.2.
    const volatile double d = x - 1.0;
    return mathlib::log(n / d) * 0.5;
}

// Where the prescribed forms are accurate they are kept, to the bit: asinh from 1.25,
// arcosh from 1.625, artanh from |x| = 0.5, arcoth up to |x| = 2.5.
TEST(InverseHyperbolic, KeepsThePrescribedFormWhereItIsAccurate) {
    const double kMax = DBL_MAX;
    const struct {
        const char* fn;
        double (*f)(double);
        double (*prescribed)(double);
        // The lists start at the limit of the kept form or include it, and for asinh and acosh
        // they have values on both sides of the overflow of x * x: 1.3e154 squared still fits,
        // 2e154 squared does not.
        std::vector<double> xs;
    } ranges[] = {
        {"asinh",
         ov_math::asinh,
         PrescribedAsinh,
         {1.25, 1.3, 2.0, 3.7, 1e3, 1e8, 1e154, 2e154, 1e300, kMax}},
        {"acosh",
         ov_math::acosh,
         PrescribedAcosh,
         {1.625, 1.7, 2.0, 10.0, 1e5, 1e100, 1.3e154, 2e154, kMax}},
        {"atanh",
         ov_math::atanh,
         PrescribedAtanh,
         {0.5, -0.5, 0.6, -0.75, 0.9, -0.999, 1.0 - 0x1p-53, -1.0 + 0x1p-53}},
        {"acoth",
         ov_math::acoth,
         PrescribedAcoth,
         {1.0 + 0x1p-52, -1.0 - 0x1p-52, 1.000001, -1.5, 2.0, 2.4, 2.5, -2.5}},
    };
    for (const auto& r : ranges)
        for (double x : r.xs)
            EXPECT_EQ(Bits(r.f(x)), Bits(r.prescribed(x))) << r.fn << "(" << x << ")";
}

} // namespace
