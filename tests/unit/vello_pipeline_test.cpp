// The whole road of a formula: translate, build, sort, set parameters, evaluate, with
// and without optimisation; and notations of any content through every step.
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/notation_value.h"
#include "tests/unit/vello_fixture.h"

namespace {

// The test fixture and the random formulas both take their parameters from here, and the lambdas
// of kFormulas compute with the same constants, so a changed value moves both sides of each
// comparison together.
constexpr double kA = 1.5, kB = -2.0, kC = 0.25; // the parameters a, b, c
constexpr double kHalfPi = std::numbers::pi / 2;

// One typed formula with its meaning written out in C++ and the arguments to compare at. The
// formula must be defined at each argument, because the test also expects bDomain to stay 0.
struct Formula {
    const char* typed;
    std::function<double(double)> f;
    std::vector<double> xs;
};

// Zero is left out, as rows such as x^-2 and cot(x) are undefined there and the row x-sgn x
// expects a sign of 1 or -1. The largest magnitude, 3.1, keeps x/4 and x/5 inside the domain of
// arcsin and artanh.
const std::vector<double> kXs = {-2.7, -0.6, 0.35, 1.3, 3.1};
// For logarithms and for powers with a fractional exponent, which a negative base would make
// undefined.
const std::vector<double> kPositive = {0.2, 0.9, 1.7, 4.2};

// The lambdas record how typed text is read, which is not always the reading of mathematics. Power
// chains run from the left, so x^2^3 is x^6 and 2^x^2 is 2^(2x); a function binds tighter than a
// power, so sin x^2 is (sin x)^2; and sin2x is sin(2) times x. A leading minus applies after the
// power: -a^2 is -2.25 for a = 1.5.
const std::vector<Formula> kFormulas = {
    {"2sin(x)^2 - |x| + 3,5E-2x",
     [](double x) { return 2 * std::pow(std::sin(x), 2) - std::fabs(x) + 0.035 * x; }, kXs},
    {"a*x^2+b*x+c", [](double x) { return kA * x * x + kB * x + kC; }, kXs},
    {"x-3", [](double x) { return x - 3; }, kXs},
    {"-x", [](double x) { return -x; }, kXs},
    {"-(x+1)", [](double x) { return -(x + 1); }, kXs},
    {"-3x", [](double x) { return -3 * x; }, kXs},
    {"x^-2", [](double x) { return 1 / (x * x); }, kXs},
    {"x^-2*3", [](double x) { return 3 / (x * x); }, kXs},
    {"2^-x", [](double x) { return std::pow(2.0, -x); }, kXs},
    {"-|x|", [](double x) { return -std::fabs(x); }, kXs},
    {"|-x|", [](double x) { return std::fabs(x); }, kXs},
    {"-c10", [](double) { return -std::numbers::e; }, kXs},
    {"-a^2", [](double) { return -kA * kA; }, kXs},
    {"x/-c10^2", [](double x) { return x / -(std::numbers::e * std::numbers::e); }, kXs},
    {"|x|sin x", [](double x) { return std::fabs(x) * std::sin(x); }, kXs},
    {"x2", [](double x) { return 2 * x; }, kXs},
    {"ax", [](double x) { return kA * x; }, kXs},
    {"2|x|", [](double x) { return 2 * std::fabs(x); }, kXs},
    {"(x)2", [](double x) { return 2 * x; }, kXs},
    {"xx", [](double x) { return x * x; }, kXs},
    {"2ln x", [](double x) { return 2 * std::log(x); }, kPositive},
    {"3arcsin(x/5)", [](double x) { return 3 * std::asin(x / 5); }, kXs},
    {"sin2x", [](double x) { return std::sin(2.0) * x; }, kXs},
    {"-sin x", [](double x) { return -std::sin(x); }, kXs},
    {"2-arcsin(x/4)", [](double x) { return 2 - std::asin(x / 4); }, kXs},
    {"-ln(x)", [](double x) { return -std::log(x); }, kPositive},
    {"x-sgn x", [](double x) { return x - (x > 0 ? 1 : -1); }, kXs},
    {"x^-sin x", [](double x) { return std::pow(x, -std::sin(x)); }, kPositive},
    {"sin 2", [](double) { return std::sin(2.0); }, kXs},
    {"sin a", [](double) { return std::sin(kA); }, kXs},
    // Chains whose constants the optimiser merges.
    {"x/2/4", [](double x) { return x / 8; }, kXs},
    {"x/2*4", [](double x) { return x * 2; }, kXs},
    {"2*x/4", [](double x) { return x / 2; }, kXs},
    {"x/2*0*3+x", [](double x) { return x; }, kXs}, // a divisor is not divided by 0
    {"x/2/-4*3", [](double x) { return x / 2 / -4 * 3; }, kXs},
    {"x^2^3", [](double x) { return std::pow(x, 6); }, kXs},
    {"2^x^2", [](double x) { return std::pow(2.0, 2 * x); }, kXs},
    {"2^3^x", [](double x) { return std::pow(8.0, x); }, kXs},
    {"x^3^-1", [](double x) { return 1 / (x * x * x); }, kXs},
    {"x^0,5^2", [](double x) { return x; }, kPositive},
    {"(x*2)*(3*x)", [](double x) { return 6 * x * x; }, kXs},
    {"x*|x^2|", [](double x) { return x * x * x; }, kXs},
    {"|x|^2", [](double x) { return x * x; }, kXs},
    {"sin x^2", [](double x) { return std::pow(std::sin(x), 2); }, kXs},
    {"x^sin x", [](double x) { return std::pow(x, std::sin(x)); }, kPositive},
    {"3*4*x+5-2", [](double x) { return 12 * x + 3; }, kXs},
    {"x*(2+3)", [](double x) { return 5 * x; }, kXs},
    {"(1+2)*(3+4)*x", [](double x) { return 21 * x; }, kXs},
    {"(x+1)^2", [](double x) { return (x + 1) * (x + 1); }, kXs},
    {"((x))+((2))", [](double x) { return x + 2; }, kXs},
    {"1/x^2+1/(x-5)", [](double x) { return 1 / (x * x) + 1 / (x - 5); }, kXs},
    {"x^40", [](double x) { return std::pow(x, 40); }, kXs},
    {"x^-70", [](double x) { return std::pow(x, -70); }, kPositive},
    {"sin(1)+cos x*tan(x/4)",
     [](double x) { return std::sin(1.0) + std::cos(x) * std::tan(x / 4); }, kXs},
    {"cot(x)+cot 1", [](double x) { return 1 / std::tan(x) + 1 / std::tan(1.0); }, kXs},
    {"arctan x+arccot x+arccot 2",
     [](double x) { return std::atan(x) + kHalfPi - std::atan(x) + kHalfPi - std::atan(2.0); },
     kXs},
    {"ln(x^2+1)-lg(x^2+1)", [](double x) { return std::log(x * x + 1) - std::log10(x * x + 1); },
     kXs},
    {"sinh x+cosh x-tanh(x)*coth 2",
     [](double x) { return std::sinh(x) + std::cosh(x) - std::tanh(x) / std::tanh(2.0); }, kXs},
    {"arsinh x+arcosh(x^2+2)", [](double x) { return std::asinh(x) + std::acosh(x * x + 2); }, kXs},
    {"artanh(x/4)+arcoth(x+5)",
     [](double x) { return std::atanh(x / 4) + 0.5 * std::log((x + 6) / (x + 4)); }, kXs},
    {"sgn(x-1)*|x-1|+sgn 0", [](double x) { return (x > 1 ? 1 : -1) * std::fabs(x - 1); }, kXs},
    {"c11*x+2,5E-3", [](double x) { return std::numbers::pi * x + 0.0025; }, kXs},
    {"2E3*x", [](double x) { return 2000 * x; }, kXs},
    {"sin(sin(sin x))", [](double x) { return std::sin(std::sin(std::sin(x))); }, kXs},
    {"ln(ln(x+3))", [](double x) { return std::log(std::log(x + 3)); }, kPositive},
    {"c+b/a", [](double) { return kC + kB / kA; }, kXs},
};

// Purely relative: at 1000 a difference of about 1E-9 still passes. Two zeros agree, but 0 against
// 1E-20 does not, and a NaN on either side compares false and so fails.
bool Agree(double a, double b) {
    return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

class Pipeline : public VelloTest {
  protected:
    // The values are written after the base's SetUp, so nothing it does to the parameters can
    // replace them.
    void SetUp() override {
        VelloTest::SetUp();
        parameter[0].value = kA;
        parameter[1].value = kB;
        parameter[2].value = kC;
    }
};

TEST_F(Pipeline, OptimisedAndUnoptimisedAgreeWithTheFormula) {
    for (const Formula& f : kFormulas) {
        SCOPED_TRACE(f.typed);
        char notation[kStrSize];
        ASSERT_EQ(TranslateString(notation, f.typed, zahl.data(), konst.data(), 0), 0);
        SCOPED_TRACE(notation);
        Prepare(notation);
        // A copy of the records, not a reference: Optimize rewrites var in place, and Eval works
        // on var, so the loop below puts one copy or the other back before each evaluation.
        const auto plain = var;
        const int before = Elements();
        ASSERT_EQ(Optimize(), 0);
        const auto optimized = var;
        EXPECT_LE(Elements(), before);
        for (double x : f.xs) {
            var = plain;
            const double y0 = Eval(x);
            EXPECT_EQ(bDomain, 0) << x;
            var = optimized;
            const double y1 = Eval(x);
            EXPECT_EQ(bDomain, 0) << x;
            // The unoptimised value is compared with both others. If only this check fails, the
            // optimiser changed the value; if only the next one fails, both structures share a
            // reading that differs from the table.
            EXPECT_TRUE(Agree(y0, y1))
                << "x " << x << ": " << y0 << " unoptimised, " << y1 << " optimised";
            EXPECT_TRUE(Agree(y0, f.f(x))) << "x " << x << ": " << y0 << " against " << f.f(x);
        }
        EXPECT_EQ(bDomainGLOBAL, 0);
    }
}

// Invariants every step keeps: numbers are indices, the end marker lies inside the
// capacity, every target is a later group record or the end marker.
void ExpectSound(const Vello_data* var, int Anzahl, bool sorted, const std::string& what) {
    int e = 0;
    // The bound is tested before the record is read, so a structure without an end marker stops
    // the scan at Anzahl and fails the assertion below instead of being read past its end.
    while (e < Anzahl && var[e].number != -1)
        ++e;
    ASSERT_LT(e, Anzahl) << what;
    for (int i = 0; i < e; ++i) {
        ASSERT_EQ(var[i].number, i) << what;
        const int to = var[i].to;
        // For +(x^2) the end marker is at e = 3: records 0 and 1 have target 2, the bracket's
        // group record, and record 2 has target 3, the end marker itself.
        ASSERT_TRUE(to >= 0 && to <= e && to != i) << what << " record " << i << " to " << to;
        ASSERT_TRUE(to == e || var[to].zf == 1) << what << " record " << i << " names a non-group";
        // Only a sorted structure has each target behind the record that names it. Straight after
        // StrToStruct a target may still lie in front, so the first call passes false.
        if (sorted) {
            ASSERT_GT(to, i) << what << " record " << i;
        }
    }
}

// Builds, sorts, parameterises, optimises and evaluates what builds; every step on an
// array of exactly Anzahl records so that the sanitizer sees any stray access.
void RunEverything(const std::string& notation, int16_t Anzahl, const double* zahl,
                   const double* konst) {
    std::vector<Vello_data> v(static_cast<std::size_t>(Anzahl));
    Vello_data* var = v.data();
    // Refusing a notation is an accepted outcome here, as most random input is malformed or too
    // long for the smaller arrays. Only what builds has to keep the invariants.
    if (StrToStruct(var, Anzahl, notation.c_str(), zahl) != 0) return;
    ExpectSound(var, Anzahl, false, "built " + notation);
    ASSERT_EQ(SortStruct(var), 0);
    ExpectSound(var, Anzahl, true, "sorted " + notation);
    // Local values, so the fixture's parameters stay as they are. Negative numbers and a zero are
    // among them to bring divisions, logarithms and powers to their edges.
    parameter_data parameter[6] = {{0.5, 0}, {-1.0, 0}, {2.0, 0}, {0.0, 0}, {3.0, 0}, {-0.25, 0}};
    GetParameter(var, parameter);
    SetParameter(var, parameter);
    int16_t bDomain = 0, bPaint = 0;
    double y0 = 0.0;
    ov_CalcX(var, 0.7, &y0, {&bDomain, &bPaint}, konst);
    // Starts at 1 only to enter the loop; each pass then counts its own changes from 0.
    uint16_t count = 1;
    int passes = 0;
    // The pass that changes nothing must come within the first Anzahl passes. With 5 records, a
    // fifth pass that is quiet leaves passes at 5, while a sixth pass raises it to 6 and fails the
    // assertion below.
    for (; count != 0 && passes <= Anzahl; ++passes) {
        count = 0;
        // CalcConst goes first, since CalcOperation merges no operand whose function is still to
        // be applied. An error code, such as that of a constant 1/0, ends the loop without a
        // failure, and the structure must be sound even then.
        if (CalcConst(var, konst) || CalcOperation(var, Anzahl, &count) ||
            CalcMoving(var, Anzahl, &count))
            break;
    }
    ASSERT_LE(passes, Anzahl) << "the optimiser did not come to rest: " << notation;
    ExpectSound(var, Anzahl, true, "optimised " + notation);
    for (double x : {-1.5, 0.0, 0.7, 2.0}) {
        double y = 0.0;
        ov_CalcX(var, x, &y, {&bDomain, &bPaint}, konst);
        ASSERT_TRUE(bDomain == 0 || bDomain == 1);
        ASSERT_TRUE(bPaint == 0 || bPaint == 1);
    }
    // Runs after the evaluations, so it also catches an intermediate result left behind in a group
    // record.
    for (int i = 0; var[i].number != -1; ++i) {
        if (var[i].zf) {
            ASSERT_EQ(var[i].value, 0.0) << notation;
        }
    }
}

// Notations of any content: random bytes, and random runs of the notation's tokens.
TEST_F(Pipeline, NotationsOfAnyContent) {
    // A fixed seed, and plain remainders instead of the library's distributions, whose results
    // differ between implementations, give the same notations on every run and platform.
    std::mt19937 rng(4711);
    // Well-formed tokens stand beside near misses: an index past the 64 numbers (z064), a
    // parameter past the sixth (p07), too few digits (z1, p, s), a function code without a row
    // (s99) and a byte outside ASCII.
    const std::vector<std::string> tokens = {
        "z001", "z002", "z000", "z063", "z064", "z1",  "x",   "p01", "p06",   "p07",
        "p",    "s10",  "s13",  "s20",  "s37",  "s03", "s99", "s",   "s10s(", "s10^",
        "(",    ")",    "[",    "]",    "+",    "*",   "/",   "^",   "0",     "\xe4"};
    // The values run from -3 to 4 and include zeros: z001 is -2 + 0.5 = -1.5 and z002 is -1 + 1 =
    // 0, so constant divisions by zero occur too.
    for (int k = 1; k < 64; ++k)
        zahl[k] = (k % 7) - 3.0 + 0.5 * (k % 3);
    const int16_t sizes[] = {1, 2, 5, 16, 64};
    const std::string out = CaptureOutput([&] {
        for (int n = 0; n < 6000; ++n) {
            std::string s = "+";
            const int len = static_cast<int>(rng() % 90);
            for (int i = 0; i < len; ++i) {
                if (n % 3 == 0) {
                    // Yields 1 to 255. A zero byte would end the notation early, as it is handed
                    // on as a C string.
                    s += static_cast<char>(1 + rng() % 255);
                } else {
                    s += tokens[rng() % tokens.size()];
                }
            }
            // Token runs can reach 446 characters; cutting them to 255, 256 or 257 gathers the
            // long cases around one length.
            if (s.size() > 255) s.resize(255 + rng() % 3);
            RunEverything(s, sizes[rng() % 5], zahl.data(), konst.data());
            // A failed ASSERT returns only from the function it stands in, so the loop has to ask.
            // The return in turn leaves only the lambda, and the lines after the capture still
            // run.
            if (HasFatalFailure()) return;
        }
    });
    if (HasFailure()) std::fputs(out.c_str(), stderr); // the failure messages were captured too
    bDomainGLOBAL = 0;
}

// Whether no *, / or ^ stands directly after the leading sign, ( or [, as the
// translator promises: the builder adds every first member, the independent reading
// would combine it by its operator.
bool FirstMembersAdded(const char* notation) {
    // Index 0 is taken to be the leading sign, so the notation must not be empty. +(x*x) passes,
    // while +*x and +(*x) do not.
    for (int i = 1; notation[i] != 0; ++i) {
        const char p = notation[i - 1], c = notation[i];
        if ((i == 1 || p == '(' || p == '[') && (c == '*' || c == '/' || c == '^')) return false;
    }
    return true;
}

// Typed formulas of random tokens: what translates is evaluated unoptimised and
// optimised, and checked against an independent reading of the notation.
TEST_F(Pipeline, RandomTypedFormulas) {
    std::mt19937 rng(1291);
    const std::vector<std::string> tokens = {
        "x", "2", "0,5", "3",   "a",   "c11", "+",    "-",      "*",   "/", "^",
        "(", ")", "|",   "sin", "cos", "ln",  "sinh", "arctan", "sgn", " ", "E2"};
    // The independent reading gets its own copy of the values. The last three are never read,
    // since a is the only parameter among the tokens.
    const double params[6] = {kA, kB, kC, 0, 0, 0};
    int translated = 0, compared = 0;
    const std::string out = CaptureOutput([&] {
        for (int n = 0; n < 30000; ++n) {
            std::string typed;
            const int len = 1 + static_cast<int>(rng() % 12);
            for (int i = 0; i < len; ++i)
                typed += tokens[rng() % tokens.size()];
            char notation[kStrSize];
            if (TranslateString(notation, typed.c_str(), zahl.data(), konst.data(), 0) != 0)
                continue;
            ++translated;
            RunEverything(notation, 64, zahl.data(), konst.data());
            if (HasFatalFailure()) return;
            // Built again, because RunEverything worked on an array and parameter values of its
            // own.
            if (Build(notation) != 0) continue;
            ASSERT_EQ(SortStruct(var.data()), 0);
            // Set before the copy is taken, so that both structures carry the value of a and the
            // optimiser can fold it.
            SetParameter(var.data(), parameter.data());
            const auto plain = var;
            if (Optimize() != 0) continue;
            const auto optimized = var;
            for (double x : {-1.3, 0.6, 2.2}) {
                bDomainGLOBAL = 0;
                var = plain;
                const double y0 = Eval(x);
                // Kept aside because the second Eval overwrites bDomain.
                const int16_t d0 = bDomain;
                var = optimized;
                const double y1 = Eval(x);
                // One undefined side is enough to skip the point: multiplying out a whole power
                // can make the optimised form defined where the other is not, as with x^0 at 0.
                if (d0 || bDomain || bDomainGLOBAL || !std::isfinite(y0) || std::fabs(y0) > 1e12)
                    continue;
                // Unlike Agree this has an absolute part, since random formulas may cancel to
                // nearly 0: 1E-9 is allowed at 0 and about 1E-3 at 1E6.
                const double tol = 1e-9 * (1.0 + std::fabs(y0));
                EXPECT_NEAR(y1, y0, tol) << typed << " -> " << notation << " at " << x;
                if (!FirstMembersAdded(notation)) continue;
                double yRead = 0.0;
                try {
                    // An exception from the reader counts as a failure of this formula, and the
                    // run goes on with the next x.
                    yRead = NotationValue(notation, zahl.data(), x, params);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << typed << " -> " << notation << ": " << e.what();
                    continue;
                }
                EXPECT_NEAR(yRead, y0, 1e-6 * (1.0 + std::fabs(y0)))
                    << typed << " -> " << notation << " at " << x;
                ++compared;
            }
        }
    });
    if (HasFailure()) std::fputs(out.c_str(), stderr); // the failure messages were captured too
    bDomainGLOBAL = 0;
    // Without these floors the test would pass even if every formula were refused or every point
    // skipped.
    EXPECT_GT(translated, 1000);
    EXPECT_GT(compared, 1000);
}

} // namespace
