// The prepared handle against the evaluator it stands for: ov_CalcXp against ov_CalcX and
// ov_CalcXsp against ov_CalcXs, bit for bit in y (a NaN is any NaN), in both flags, in
// bDomainGLOBAL and in the math-error lines, with machine code and with the interpreter.
// With vector math, whose values ov_CalcX does not give, every path against the
// interpreter of a vector-math handle, one x after the other. Machine code runs in the
// machine's widest lanes and in SSE2's, which a machine with AVX2 otherwise never runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "calc/ov_calc.h"
#include "calc/ov_prepared.h"
#include "platform/ov_alloc.h"
#include "platform/ov_cache.h"
#include "tests/support/capture.h"
#include "tests/support/formula_generator.h"
#include "tests/unit/vello_fixture.h"

namespace {

constexpr double kParams[6] = {1.5, -0.7, 2.25, 0.3, 3.1, -2.4};

// x values of every kind: ordinary, the edges of the domains, zeros of both signs, huge,
// tiny, beyond the range of the functions, and not numbers at all.
const std::vector<double> kXs = {-2.6,
                                 -1.0,
                                 -0.35,
                                 0.0,
                                 -0.0,
                                 0.5,
                                 1.0,
                                 2.0,
                                 3.3,
                                 1.0 + 0x1p-52,
                                 1.0 - 0x1p-53,
                                 -1.0 - 0x1p-52,
                                 1e-300,
                                 -4e-320,
                                 720.0,
                                 -800.0,
                                 1e9,
                                 -3e8,
                                 1e300,
                                 -1e300,
                                 std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};

// How a handle is made: ORVIDA_JIT as ov_Prepare reads it, unset where null.
struct Path {
    const char* name;
    const char* jit;
};
constexpr Path kNative{"native", nullptr};
constexpr Path kSse2{"native, SSE2 lanes", "sse2"};
constexpr Path kInterpreted{"interpreted", "0"};
constexpr Path kPaths[] = {kNative, kSse2, kInterpreted};
constexpr Path kNativePaths[] = {kNative, kSse2};

// Without vector math, and with it where the build offers it.
std::vector<bool> Modes() {
    if (ov_VectorMathAvailable() != 0) return {false, true};
    return {false};
}

bool SameBits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// What evaluations at the x of kXs leave behind.
struct Outcome {
    std::vector<double> y;
    std::vector<int16_t> bDomain, bPaint;
    std::vector<int16_t> global;
    std::string out;
};

class Prepared : public VelloTest {
  protected:
    void SetUp() override {
        VelloTest::SetUp();
        for (int k = 0; k < kParameterCount; ++k)
            parameter[k].value = kParams[k];
    }
    void TearDown() override {
        unsetenv("ORVIDA_JIT");
        VelloTest::TearDown();
    }

    ov_prepared* Prepare(const Path& path, bool vector = false) {
        if (path.jit == nullptr)
            unsetenv("ORVIDA_JIT");
        else
            setenv("ORVIDA_JIT", path.jit, 1);
        ov_prepared* h = nullptr;
        if (vector) {
            EXPECT_EQ(ov_PrepareWith(var.data(), konst.data(), OV_PREPARE_VECTOR_MATH, &h), 0);
        } else {
            EXPECT_EQ(ov_Prepare(var.data(), konst.data(), &h), 0);
        }
        return h;
    }

    // What the handles are held to, one x: ov_CalcX, or with vector math the interpreter of
    // a vector-math handle.
    void Reference(ov_prepared* interpreted, double x, double& y, int16_t& d, int16_t& p) {
        if (interpreted != nullptr) {
            ov_CalcXp(interpreted, x, &y, {&d, &p});
        } else {
            ov_CalcX(var.data(), x, &y, {&d, &p}, konst.data());
        }
    }

    // The same for the array: ov_CalcXs, or the reference's calls one by one, as ov_CalcXs
    // stands for them.
    void ReferenceBatch(ov_prepared* interpreted, int32_t n, double* y, int16_t* d, int16_t* p) {
        if (interpreted == nullptr) {
            ov_CalcXs(var.data(), kXs.data(), y, d, p, n, konst.data());
            return;
        }
        for (int32_t j = 0; j < n; ++j)
            ov_CalcXp(interpreted, kXs[j], &y[j], {&d[j], &p[j]});
    }

    // One x after the other, each from the given bDomainGLOBAL.
    template <class Eval> Outcome Singles(int16_t global, Eval eval) {
        Outcome r;
        r.out = CaptureOutput([&] {
            for (double x : kXs) {
                bDomainGLOBAL = global;
                double y = 0.0;
                int16_t d = 7, p = 7;
                eval(x, y, d, p);
                r.y.push_back(y);
                r.bDomain.push_back(d);
                r.bPaint.push_back(p);
                r.global.push_back(bDomainGLOBAL);
            }
        });
        bDomainGLOBAL = 0;
        return r;
    }

    template <class Eval> Outcome Batch(int16_t global, Eval eval) {
        Outcome r;
        const auto n = static_cast<int32_t>(kXs.size());
        r.y.assign(kXs.size(), 0.0);
        r.bDomain.assign(kXs.size(), 7);
        r.bPaint.assign(kXs.size(), 7);
        bDomainGLOBAL = global;
        r.out = CaptureOutput([&] { eval(n, r.y.data(), r.bDomain.data(), r.bPaint.data()); });
        r.global.push_back(bDomainGLOBAL);
        bDomainGLOBAL = 0;
        return r;
    }

    // The handle against the evaluator on the structure in var (with vector, handles of
    // vector math against their interpreter); the number of points compared, with
    // failures recorded under what.
    int Compare(const std::string& what, bool vector = false) {
        int points = 0;
        ov_prepared* const ref = vector ? Prepare(kInterpreted, true) : nullptr;
        if (vector && ref == nullptr) return points;
        for (const Path& path : kPaths) {
            ov_prepared* h = Prepare(path, vector);
            if (h == nullptr) break;
            const std::string mode = what + " (" + path.name + (vector ? ", vector math)" : ")");
            for (int16_t ext : {0, 1}) {
                bExtPaint = ext;
                for (int16_t global : {0, 1}) {
                    const Outcome want =
                        Singles(global, [&](double x, double& y, int16_t& d, int16_t& p) {
                            Reference(ref, x, y, d, p);
                        });
                    const Outcome got =
                        Singles(global, [&](double x, double& y, int16_t& d, int16_t& p) {
                            ov_CalcXp(h, x, &y, {&d, &p});
                        });
                    points += Expect(want, got, mode + " one x");
                    const Outcome wantBatch =
                        Batch(global, [&](int32_t n, double* y, int16_t* d, int16_t* p) {
                            ReferenceBatch(ref, n, y, d, p);
                        });
                    const Outcome gotBatch =
                        Batch(global, [&](int32_t n, double* y, int16_t* d, int16_t* p) {
                            ov_CalcXsp(h, kXs.data(), y, d, p, n);
                        });
                    // The batch may print its lines in another order: compare them sorted.
                    points += Expect(Sorted(wantBatch), Sorted(gotBatch), mode + " batch");
                    points += ExpectQuiet(h, ref, global, mode);
                }
            }
            bExtPaint = 0;
            ov_ReleasePrepared(h);
        }
        ov_ReleasePrepared(ref);
        return points;
    }

    // The quiet evaluations give what ov_CalcX gives at each x on its own (bDomainGLOBAL
    // at 0 before it), print nothing, leave bDomainGLOBAL as it was and count one error
    // for each line ov_CalcX printed.
    int ExpectQuiet(ov_prepared* h, ov_prepared* ref, int16_t global, const std::string& mode) {
        Outcome alone = Singles(
            0, [&](double x, double& y, int16_t& d, int16_t& p) { Reference(ref, x, y, d, p); });
        const auto lines =
            static_cast<int32_t>(std::count(alone.out.begin(), alone.out.end(), '\n'));
        alone.out.clear();
        alone.global.assign(kXs.size(), global);
        ov_math_error one{};
        const Outcome quiet = Singles(global, [&](double x, double& y, int16_t& d, int16_t& p) {
            ov_EvalXp(h, x, &y, {&d, &p}, &one);
        });
        int points = Expect(alone, quiet, mode + " quiet one x");
        EXPECT_EQ(one.count, lines) << mode;
        ov_math_error all{};
        Outcome batch = Batch(global, [&](int32_t n, double* y, int16_t* d, int16_t* p) {
            ov_EvalXsp(h, kXs.data(), y, d, p, n, &all);
        });
        batch.global.assign(kXs.size(), batch.global[0]);
        points += Expect(alone, batch, mode + " quiet batch");
        EXPECT_EQ(all.count, lines) << mode;
        char first[kErrorTextSize], firstOfAll[kErrorTextSize];
        ov_MathErrorText(first, sizeof first, &one);
        ov_MathErrorText(firstOfAll, sizeof firstOfAll, &all);
        EXPECT_STREQ(first, firstOfAll) << mode;
        // y alone: the quiet y, or NaN where it is undefined; nothing printed.
        std::vector<double> values;
        const std::string printed = CaptureOutput([&] {
            for (double x : kXs)
                values.push_back(ov_ValueXp(h, x));
        });
        EXPECT_EQ(printed, "") << mode;
        for (std::size_t k = 0; k < kXs.size(); ++k) {
            const double want = alone.bDomain[k] != 0 ? std::nan("") : alone.y[k];
            EXPECT_TRUE(SameBits(values[k], want))
                << mode << " value alone at x = " << kXs[k] << ": " << values[k] << " for " << want;
        }
        return points;
    }

    static Outcome Sorted(Outcome r) {
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(r.out.substr(at, nl + 1 - at));
        std::sort(lines.begin(), lines.end());
        r.out.clear();
        for (const std::string& l : lines)
            r.out += l;
        return r;
    }

    int Expect(const Outcome& want, const Outcome& got, const std::string& what) {
        EXPECT_EQ(got.out, want.out) << what;
        EXPECT_EQ(got.bDomain, want.bDomain) << what;
        EXPECT_EQ(got.bPaint, want.bPaint) << what;
        EXPECT_EQ(got.global, want.global) << what;
        for (std::size_t k = 0; k < want.y.size(); ++k)
            EXPECT_TRUE(SameBits(got.y[k], want.y[k]))
                << what << " at x = " << kXs[k] << ": " << got.y[k] << " for " << want.y[k];
        return static_cast<int>(want.y.size());
    }
};

// The random formulas of the suite, as written and optimised: every structure the
// translator, the builder, the sort and the optimiser make of them.
TEST_F(Prepared, SameAsTheEvaluatorOnRandomFormulas) {
    ov_test::FormulaGenerator gen(90210);
    int structures = 0, points = 0;
    for (int draw = 0; draw < 400 && !HasFailure(); ++draw) {
        const std::string typed = gen.Next();
        for (bool optimise : {false, true}) {
            if (!Ready(typed, optimise)) continue;
            ++structures;
            for (bool vector : Modes())
                points += Compare("\"" + typed + "\"" + (optimise ? " optimised" : ""), vector);
        }
    }
    EXPECT_GT(structures, 600);
    EXPECT_GT(points, 600 * 2 * 8 * static_cast<int>(kXs.size()));
}

// Formulas chosen for their corners: domain failures, math errors, 0^0, whole powers
// large and small, a formula of one number, the empty formula.
TEST_F(Prepared, SameAsTheEvaluatorAtTheCorners) {
    const char* const cases[] = {
        "x^0",
        "0^x",
        "x^x",
        "x^-0,5",
        "x^400",
        "x^70",
        "x^-70",
        "x^2+x^3",
        "1/x",
        "0/x",
        "ln x",
        "lg(x-1)",
        "arcosh x",
        "artanh x",
        "arcoth x",
        "arcsin x",
        "cot x",
        "coth x",
        "sinh x",
        "cosh(1000x)",
        "sin(x*1E9)",
        "arsinh x",
        "2^x",
        "|x|-sgn x",
        "7",
        "x*1E200*1E200",
        "c10^x",
        "(x+1)(x-1)/(x^2-1)",
        "-x",
        "a*x^2+b*x+c",
        // Where a zero's sign may survive: the first addition into a bracket turns -0.0
        // into +0.0, which the machine code may leave out only where it cannot matter.
        "x*-0",
        "-x+0",
        "0-x",
        "(-x)(x)",
        "x/-3+(x*0)",
        "((2x+3)x-1)x",
        "|x|*-1",
        "(x*0)+(x*0)",
        "-(x^2)",
        "(((x)))",
        // An x record whose function fails takes the operand of the step before, here a
        // whole exponent (found by fuzzing); divisions by brackets and amounts inline.
        "cotx2^x^0",
        "ln x/3*x^-1",
        "|x|/x",
        "x/|x|",
        "0/(x-x)",
        // Whole powers of one value share their products: shorter ones after longer ones,
        // longer after shorter, of x itself and of 0.0 + x (which differ at -0.0), next
        // to powers of other values that must not take them.
        "7*x^7+6*x^6+5*x^5+x^4+x^3+2*x^2+x+0,1",
        "x^2+x^5+x^3",
        "x^3-x^3",
        "x^2*x^2",
        "x^1+x^2+x^0",
        "|x|^2+x^3+|x|^3",
        "(x+1)^2+x^2+(x+1)^3",
        "-x^3+x^2",
        "x^40+x^3+x^33",
        // More brackets open at once than rows in registers: the products in the frame,
        // powers into rows in the frame, with a call and without one.
        "(x^2+1)(x^3-2)(x^4+3)(x^5-4)(x^6+5)(x^7-6)(x^8+7)(x^9-8)(x^2+9)(x^3-1)(x^4+2)(x^5-3)",
        "(x^2+1)(x^3-2)(x^4+3)(x^5-4)(x^6+5)(x^7-6)(x^8+7)(x^9-8)(x^2+9)(x^3-1)(x^4+2)/(x^3+1)",
        "sin(x)^2+x^2+x^3",
        // sin and cos of x from one call, kept for the second step; of other arguments
        // they stay apart.
        "sin(x)*cos(x)/(1+x^2)",
        "cos x-sin x",
        "sin x+cos(2x)+cos x",
        "sin(x)^2+cos(x)^2+sin x",
        "ln(cos x)/sin x",
        "x^2,01",
        "x^-2,5*x^0,5",
        // Lanes hold constants in the registers of rows the program leaves free, more
        // constants than those registers, one used twice; x read once goes straight
        // into its row, or is added to a row, or taken as its amount.
        "x*1,1+x*1,2+x*1,3+x*1,4+x*1,5+x*1,6+x*1,7+x*1,8+x*1,9+x*2,1+x*2,3+x*2,7",
        "(x*2,5+1)*2,5",
        "3-x",
        "|x|+1",
        "x",
    };
    for (const char* typed : cases) {
        for (bool optimise : {false, true}) {
            SCOPED_TRACE(typed);
            ASSERT_TRUE(Ready(typed, optimise));
            for (bool vector : Modes())
                Compare(std::string(typed) + (optimise ? " optimised" : ""), vector);
        }
    }
    // The empty structure: the end marker alone.
    var[0] = {};
    var[0].number = -1;
    Compare("empty");
}

// The handle keeps what it needs: the records may change or go.
TEST_F(Prepared, OwnsItsCopy) {
    ASSERT_TRUE(Ready("2x+1", false));
    for (const Path& path : {kNative, kInterpreted}) {
        ov_prepared* h = Prepare(path);
        ASSERT_NE(h, nullptr);
        for (Vello_data& r : var)
            r = {};
        double y = 0.0;
        int16_t d = 7, p = 7;
        ov_CalcXp(h, 3.0, &y, {&d, &p});
        EXPECT_EQ(y, 7.0);
        EXPECT_EQ(d, 0);
        ov_ReleasePrepared(h);
        ASSERT_TRUE(Ready("2x+1", false));
    }
    ov_ReleasePrepared(nullptr);
}

// Machine code where the build has a generator, unless the environment says no.
TEST_F(Prepared, NativeUnlessTheEnvironmentSaysNo) {
    ASSERT_TRUE(Ready("x^2-3x", true));
    ov_prepared* h = Prepare(kInterpreted);
    EXPECT_EQ(ov_PreparedIsNative(h), 0);
    ov_ReleasePrepared(h);
#ifdef OV_JIT_ENABLED
    for (const Path& path : kNativePaths) {
        h = Prepare(path);
        EXPECT_EQ(ov_PreparedIsNative(h), 1) << path.name;
        ov_ReleasePrepared(h);
    }
#endif
}

// The lanes are as wide as asked: SSE2's two x a block where ORVIDA_JIT says sse2, on a
// machine with AVX2 too, whose four the handles take otherwise. Of 7 x they take the
// blocks that fit, with y as 2x + 1 gives it.
TEST_F(Prepared, LanesAsWideAsAsked) {
#ifndef OV_JIT_ENABLED
    GTEST_SKIP() << "no machine code in this build";
#else
    ASSERT_TRUE(Ready("2x+1", true));
    const int widest = __builtin_cpu_supports("avx2") ? 4 : 2;
    const std::pair<Path, int> cases[] = {{kNative, widest}, {kSse2, 2}};
    for (const auto& [path, width] : cases) {
        ov_prepared* h = Prepare(path);
        const double x[7] = {-3.0, -1.5, 0.0, 0.25, 1.0, 2.5, 1e300};
        double y[7] = {};
        bool bNaN = true;
        const int32_t done = op_Lanes(h, x, y, 7, &bNaN);
        EXPECT_EQ(done, 7 / width * width) << path.name;
        EXPECT_FALSE(bNaN) << path.name;
        for (int32_t j = 0; j < done; ++j)
            EXPECT_EQ(y[j], 2.0 * x[j] + 1.0) << path.name << " at " << x[j];
        ov_ReleasePrepared(h);
    }
#endif
}

// A structure the program does not take (an unsorted one, whose members combine into
// their bracket after it was read) is evaluated as ov_CalcX evaluates it.
TEST_F(Prepared, UnsortedStructureAsTheEvaluatorHasIt) {
    Numbers({2.0});
    ASSERT_EQ(Build("+(x+x)*z001"), 0);
    Compare("unsorted");
}

// Generated code takes sin and cos of one x from one call of the C library's sincos, which
// must give the bits of its sin and of its cos wherever the code calls it: over the range
// where sin and cos are the library's calls alone, by binades, at the ends of the
// library's own argument ranges and at both zeros.
TEST(QuickCalls, SinCosGivesTheBitsOfSinAndCos) {
    std::mt19937_64 draw(20270102);
    std::vector<double> xs = {0.0,         -0.0,    0.855469, 2.426265,
                              105414350.0, 0x1p-26, 0x1p-27,  3.14159265358979323846 * 67108864.0};
    for (int e = -1074; e <= 27; ++e)
        for (int k = 0; k < 200; ++k)
            xs.push_back(std::ldexp(1.0 + static_cast<double>(draw() >> 11) * 0x1p-53, e));
    for (double x : std::vector<double>(xs))
        xs.push_back(-x);
    // Called through pointers, so that the compiler cannot make one sincos of them.
    double (*volatile sinOf)(double) = ::sin;
    double (*volatile cosOf)(double) = ::cos;
    for (double x : xs) {
        double s = 0.0, c = 0.0;
        sincos(x, &s, &c);
        ASSERT_TRUE(SameBits(s, sinOf(x))) << "sin at " << x;
        ASSERT_TRUE(SameBits(c, cosOf(x))) << "cos at " << x;
    }
}

// A power by a constant exponent that is not whole is the C library's pow alone where
// its base lies where the power is a normal number: at the ends of that range and
// beyond them, where the power underflows or overflows and the evaluator reports it, the
// handle gives what ov_CalcX gives.
TEST_F(Prepared, PowersAtTheEndsOfTheNormalRange) {
    for (double e : kPowerEndExponents) {
        SCOPED_TRACE(e);
        Numbers({e});
        ASSERT_EQ(Build("+(x^z001)"), 0);
        ASSERT_EQ(SortStruct(var.data()), 0);
        const std::vector<double> xs = PowerEndBases(e);
        for (const Path& path : kPaths) {
            ov_prepared* h = Prepare(path);
            ASSERT_NE(h, nullptr);
            for (double x : xs) {
                double want = 0.0, got = 0.0;
                int16_t wd = 7, wp = 7, gd = 7, gp = 7, wg = 0, gg = 0;
                bDomainGLOBAL = 0;
                const std::string wantOut = CaptureOutput([&] {
                    ov_CalcX(var.data(), x, &want, {&wd, &wp}, konst.data());
                });
                wg = bDomainGLOBAL;
                bDomainGLOBAL = 0;
                const std::string gotOut = CaptureOutput([&] {
                    ov_CalcXp(h, x, &got, {&gd, &gp});
                });
                gg = bDomainGLOBAL;
                bDomainGLOBAL = 0;
                EXPECT_TRUE(SameBits(got, want)) << path.name << " at x = " << x << ": " << got;
                EXPECT_EQ(gd, wd) << path.name << " at x = " << x;
                EXPECT_EQ(gp, wp) << path.name << " at x = " << x;
                EXPECT_EQ(gg, wg) << path.name << " at x = " << x;
                EXPECT_EQ(gotOut, wantOut) << path.name << " at x = " << x;
            }
            ov_ReleasePrepared(h);
        }
    }
}

double Y(const ov_prepared* h, double x) {
    double y = 0.0;
    int16_t d = 0, p = 0;
    ov_CalcXp(h, x, &y, {&d, &p});
    return y;
}

// A forked child keeps running the code of the handles it inherited while its parent
// releases them and makes new ones, and the other way round: neither writes code where
// the other may run it.
TEST_F(Prepared, HandlesSurviveAFork) {
    ASSERT_TRUE(Ready("x^2+1", true));
    ov_prepared* kept = Prepare(kNative);
    ASSERT_TRUE(Ready("3x-1", true));
    ov_prepared* freed = Prepare(kNative);
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 0;
        // Made before the parent's new handles, used after them.
        ov_prepared* own = nullptr;
        bool bOk = Ready("x*x*x", true) && ov_Prepare(var.data(), konst.data(), &own) == 0;
        bOk = bOk && write(done[1], &c, 1) == 1 && read(go[0], &c, 1) == 1;
        bOk = bOk && Y(kept, 3.0) == 10.0 && Y(freed, 3.0) == 8.0 && Y(own, 3.0) == 27.0;
        _exit(bOk ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(done[0], &c, 1), 1);
    ov_ReleasePrepared(freed); // its place may be taken by what comes next
    std::vector<ov_prepared*> fresh;
    for (const char* typed : {"x-5", "2-x", "x/4+7", "x^3*2"}) {
        ASSERT_TRUE(Ready(typed, true));
        fresh.push_back(Prepare(kNative));
    }
    EXPECT_EQ(Y(fresh[0], 3.0), -2.0);
    EXPECT_EQ(Y(kept, 3.0), 10.0);
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's code was changed";
    for (ov_prepared* h : fresh)
        ov_ReleasePrepared(h);
    ov_ReleasePrepared(kept);
    for (int fd : {go[0], go[1], done[0], done[1]})
        close(fd);
}

// Every allocation of ov_Prepare failing in turn: 70, nothing kept, the handle untouched.
TEST_F(Prepared, HeapFailureAtEveryAllocation) {
    Numbers({2.0});
    for (bool sorted : {true, false}) {
        ASSERT_EQ(Build("+(x+x)*z001"), 0);
        if (sorted) {
            ASSERT_EQ(SortStruct(var.data()), 0);
        }
        int failures = 0;
        for (int nth = 1; nth < 10; ++nth) {
            const int live = plat::ov_alloc_live();
            plat::ov_alloc_fail_nth(nth);
            ov_prepared* h = reinterpret_cast<ov_prepared*>(&failures);
            const int16_t r = ov_Prepare(var.data(), konst.data(), &h);
            plat::ov_alloc_fail_nth(0);
            if (r == 0) {
                ov_ReleasePrepared(h);
                break;
            }
            ++failures;
            EXPECT_EQ(r, kErrMemory);
            EXPECT_EQ(h, reinterpret_cast<ov_prepared*>(&failures)) << "untouched";
            EXPECT_EQ(plat::ov_alloc_live(), live) << "nothing kept";
        }
        EXPECT_EQ(failures, sorted ? 1 : 2);
    }
}

// Vector math where the build offers it, refused where not, and an unknown option always:
// the code of its own, the handle untouched.
TEST_F(Prepared, OptionsTheBuildLacksAreRefused) {
    ASSERT_TRUE(Ready("sin x", true));
    int marker = 0;
    ov_prepared* h = reinterpret_cast<ov_prepared*>(&marker);
    EXPECT_EQ(ov_PrepareWith(var.data(), konst.data(), 2, &h), kErrPrepareOption);
    EXPECT_EQ(h, reinterpret_cast<ov_prepared*>(&marker));
    const int16_t r = ov_PrepareWith(var.data(), konst.data(), OV_PREPARE_VECTOR_MATH, &h);
    if (ov_VectorMathAvailable() == 0) {
        EXPECT_EQ(r, kErrPrepareOption);
        EXPECT_EQ(h, reinterpret_cast<ov_prepared*>(&marker));
        char text[kErrorTextSize];
        ov_StrErrorText(text, kErrorTextSize, r);
        EXPECT_STREQ(text, "Error: 0059h OPTION. Not in this build: vector math needs SLEEF.\n");
        return;
    }
    ASSERT_EQ(r, 0);
    ov_ReleasePrepared(h);
    EXPECT_EQ(ov_PrepareWith(var.data(), konst.data(), 0, &h), 0);
    ov_ReleasePrepared(h);
}

// x for long arrays: mostly where the functions are quiet, on both sides of the split of
// the trigonometric lanes and next to multiples of pi / 2, with lanes among them where they
// are not (0, negative, beyond the quiet range, NaN) and powers that overflow.
std::vector<double> VectorX(std::size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double u = unit(rng);
        const double sign = unit(rng) < 0.3 ? -1.0 : 1.0;
        switch (rng() % 8) {
        case 0: x[j] = sign * std::ldexp(1.0, static_cast<int>(rng() % 2000) - 1000); break;
        case 1: x[j] = sign * std::nearbyint(u * 200.0) * 1.5707963267948966; break;
        case 2: x[j] = sign * u * 3e8; break;
        case 3: x[j] = rng() % 50 == 0 ? std::nan("") : rng() % 2 == 0 ? 0.0 : 1e300; break;
        default: x[j] = sign * u * 30.0; break;
        }
    }
    return x;
}

// Within vector math every path of a handle gives the same bits and flags: the machine code
// and the interpreter, one x and arrays of every length (the block path, its groups of
// lanes and their tails), loud and quiet.
TEST_F(Prepared, VectorMathAgreesOnEveryPathAndLength) {
    if (ov_VectorMathAvailable() == 0) GTEST_SKIP() << "no vector math in this build";
    const char* const formulas[] = {
        "sin x",
        "cos x + tan x",
        "ln x * lg x",
        "x^a",
        "2^x",
        "x^x",
        "c10^ln(7*x)",
        "sin(x)^2,5 - cos(ln x)",
        "ln(x)+arsinh(x)-arcoth(x+2)",
        "tan(x/1E3)*lg(x*x)",
    };
    const std::size_t lengths[] = {1, 3, 4, 5, 7, 8, 63, 64, 65, 511, 512, 513, 1027, 2600};
    for (const char* typed : formulas) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(Ready(typed, true));
        ov_prepared* ref = Prepare(kInterpreted, true);
        for (const Path& path : {kNative, kInterpreted}) { // no lanes: every step calls
            ov_prepared* h = Prepare(path, true);
            for (std::size_t n : lengths) {
                const std::vector<double> x = VectorX(n, 7 * n + 1);
                std::vector<double> want(n), got(n), quiet(n);
                std::vector<int16_t> wd(n), wp(n), gd(n), gp(n), qd(n), qp(n);
                ov_math_error wantErrors{}, gotErrors{};
                for (std::size_t j = 0; j < n; ++j)
                    ov_EvalXp(ref, x[j], &want[j], {&wd[j], &wp[j]}, &wantErrors);
                ov_EvalXsp(h, x.data(), quiet.data(), qd.data(), qp.data(), static_cast<int32_t>(n),
                           &gotErrors);
                // Loud, against the reference's calls one after the other, as ov_CalcXsp
                // stands for them: a report marks every later x.
                std::vector<double> loud(n);
                std::vector<int16_t> ld(n), lp(n);
                CaptureOutput([&] {
                    bDomainGLOBAL = 0;
                    for (std::size_t j = 0; j < n; ++j)
                        ov_CalcXp(ref, x[j], &loud[j], {&ld[j], &lp[j]});
                    bDomainGLOBAL = 0;
                    ov_CalcXsp(h, x.data(), got.data(), gd.data(), gp.data(),
                               static_cast<int32_t>(n));
                    bDomainGLOBAL = 0;
                });
                EXPECT_EQ(gotErrors.count, wantErrors.count) << n;
                for (std::size_t j = 0; j < n && !HasFailure(); ++j) {
                    const std::string at = std::string(path.name) + ", " + std::to_string(n) +
                                           " x, at " + std::to_string(j);
                    EXPECT_TRUE(SameBits(quiet[j], want[j])) << at << ": " << x[j];
                    EXPECT_EQ(qd[j], wd[j]) << at;
                    EXPECT_EQ(qp[j], wp[j]) << at;
                    EXPECT_TRUE(SameBits(got[j], loud[j])) << at << " loud: " << x[j];
                    EXPECT_EQ(gd[j], ld[j]) << at << " loud";
                    EXPECT_EQ(gp[j], lp[j]) << at << " loud";
                }
                for (std::size_t j = 0; j < n; j += 5) {
                    double y = 0.0;
                    int16_t d = 0, p = 0;
                    ov_EvalXp(h, x[j], &y, {&d, &p}, nullptr);
                    EXPECT_TRUE(SameBits(y, want[j]) && d == wd[j] && p == wp[j])
                        << "one x at " << x[j];
                }
            }
            ov_ReleasePrepared(h);
        }
        ov_ReleasePrepared(ref);
    }
}

// y stored past the caches is y stored as usual: whatever y's alignment (the first block
// then stored as usual), in place, short and long, with NaN among the x; and arrays beyond
// the last-level cache, which take that path, give the one-x bits. In lanes of both widths.
TEST_F(Prepared, StreamedLanesGiveTheSameBits) {
    std::vector<std::pair<Path, const char*>> cases;
    for (const Path& path : kNativePaths)
        for (const char* typed : {"x+1.1", "2x^3 - x/7 + |x|", "c10*2", "x*x-x*x"})
            cases.emplace_back(path, typed);
    for (const auto& [path, typed] : cases) {
        SCOPED_TRACE(std::string(typed) + ", " + path.name);
        ASSERT_TRUE(Ready(typed, true));
        ov_prepared* h = Prepare(path);
        if (ov_PreparedIsNative(h) == 0) {
            ov_ReleasePrepared(h);
            GTEST_SKIP() << "no machine code on this machine";
        }
        for (int32_t n : {4, 5, 7, 8, 9, 1027}) {
            for (std::size_t offset = 0; offset < 4; ++offset) {
                std::vector<double> x(n + 4), y(n + 4, -1.0), want(n);
                for (int32_t j = 0; j < n; ++j)
                    x[offset + j] = j % 11 == 3 ? std::nan("") : 0.37 * j - 5.0;
                for (int32_t j = 0; j < n; ++j)
                    want[j] = ov_ValueXp(h, x[offset + j]);
                for (bool inPlace : {false, true}) {
                    const std::string at = std::to_string(n) + " x, offset " +
                                           std::to_string(offset) + (inPlace ? ", in place" : "");
                    std::vector<double> in = x;
                    double* const out = inPlace ? in.data() + offset : y.data() + offset;
                    bool streamed = false;
                    const int32_t k1 = op_Lanes(h, in.data() + offset, out, n, &streamed, true);
                    EXPECT_GT(k1, n - 4) << at;
                    EXPECT_LE(k1, n) << at;
                    bool anyNaN = false;
                    for (int32_t j = 0; j < k1; ++j) {
                        EXPECT_TRUE(SameBits(out[j], want[j])) << at << ", at " << j;
                        anyNaN |= std::isnan(want[j]);
                    }
                    EXPECT_EQ(streamed, anyNaN) << at;
                }
            }
        }
        ov_ReleasePrepared(h);
    }
}

// With vector math a power by a constant is SLEEF's pow in groups of lanes where the bases
// of a group lie where its power is normal: at the ends of that range, inside a group and
// at its edges, an array gives the bits and flags of the vector interpreter's calls one
// by one, in lanes of both widths.
TEST_F(Prepared, VectorPowersAtTheEndsOfTheNormalRange) {
    if (ov_VectorMathAvailable() == 0) GTEST_SKIP() << "no vector math in this build";
    for (double e : kPowerEndExponents) {
        SCOPED_TRACE(e);
        Numbers({e});
        ASSERT_EQ(Build("+(x^z001)"), 0);
        ASSERT_EQ(SortStruct(var.data()), 0);
        const std::vector<double> ends = PowerEndBases(e);
        std::vector<double> x;
        for (std::size_t k = 0; k < 3 * ends.size() + 7; ++k)
            x.push_back(k % 3 == 0 ? ends[k / 3 % ends.size()] : 1.5 + 0.001 * k);
        const auto n = static_cast<int32_t>(x.size());
        ov_prepared* ref = Prepare(kInterpreted, true);
        for (const Path& path : kNativePaths) {
            ov_prepared* h = Prepare(path, true);
            ASSERT_NE(h, nullptr);
            std::vector<double> y(x.size());
            std::vector<int16_t> d(x.size(), 7), q(x.size(), 7);
            // The array, then the calls one by one, each from a clear bDomainGLOBAL, which
            // a report keeps raised for the later x.
            bDomainGLOBAL = 0;
            CaptureOutput([&] { ov_CalcXsp(h, x.data(), y.data(), d.data(), q.data(), n); });
            bDomainGLOBAL = 0;
            for (int32_t j = 0; j < n; ++j) {
                double want = 0.0;
                int16_t wd = 7, wq = 7;
                CaptureOutput([&] { ov_CalcXp(ref, x[j], &want, {&wd, &wq}); });
                EXPECT_TRUE(SameBits(y[j], want)) << path.name << " at x = " << x[j];
                EXPECT_EQ(d[j], wd) << path.name << " at x = " << x[j];
                EXPECT_EQ(q[j], wq) << path.name << " at x = " << x[j];
            }
            ov_ReleasePrepared(h);
        }
        ov_ReleasePrepared(ref);
        bDomainGLOBAL = 0;
    }
}

// Lanes divide by values that may be 0 until the first block where one is: they stop
// before it, and the array goes on from there by the block evaluator, so that the x with
// a divisor 0 is undefined (a pole where the dividend is not 0) and every other x gets
// what it gets alone: in the first block, at its end, in the second, the last and the
// tail, one such x or several.
TEST_F(Prepared, LanesStopBeforeADivisorZero) {
    ASSERT_TRUE(Ready("1/(x-3)+x/(|x|-2)", true));
    constexpr int32_t n = 1923;
    const int widest = __builtin_cpu_supports("avx2") ? 4 : 2;
    const std::vector<std::vector<int32_t>> zeros = {{0},    {1},    {3},    {4},    {5},
                                                     {1000}, {1919}, {1920}, {1922}, {6, 7, 900}};
    for (const Path& path : kNativePaths) {
        ov_prepared* h = Prepare(path);
        ASSERT_NE(h, nullptr);
        for (const std::vector<int32_t>& at : zeros) {
            for (double zero : {3.0, -2.0, 2.0}) {
                const std::string what = std::string(path.name) + ", x = " + std::to_string(zero) +
                                         " from " + std::to_string(at.front());
                std::vector<double> x(n), y(n, -1.0);
                std::vector<int16_t> d(n, 7), q(n, 7);
                for (int32_t j = 0; j < n; ++j)
                    x[j] = 10.0 + 0.25 * j;
                for (int32_t j : at)
                    x[j] = zero;
                ov_CalcXsp(h, x.data(), y.data(), d.data(), q.data(), n);
                for (int32_t j = 0; j < n; ++j) {
                    double want = 0.0;
                    int16_t wd = 7, wq = 7;
                    ov_CalcX(var.data(), x[j], &want, {&wd, &wq}, konst.data());
                    ASSERT_TRUE(SameBits(y[j], want)) << what << ", at " << j;
                    ASSERT_EQ(d[j], wd) << what << ", at " << j;
                    ASSERT_EQ(q[j], wq) << what << ", at " << j;
                }
                EXPECT_EQ(d[at.front()], 1) << what;
                // The lanes alone: every block before the first divisor 0.
                bool bNaN = true;
                const int32_t done = op_Lanes(h, x.data(), y.data(), n, &bNaN);
                const int width = path.jit != nullptr ? 2 : widest; // ORVIDA_JIT=sse2
                EXPECT_EQ(done, ov_PreparedIsNative(h) != 0 ? at.front() / width * width : 0)
                    << what;
                EXPECT_FALSE(bNaN) << what;
            }
        }
        ov_ReleasePrepared(h);
    }
}

// An array beyond the last-level cache, y not aligned to the lanes: the one-x bits, and
// every bDomain as y says, in lanes of both widths.
TEST_F(Prepared, ArraysBeyondTheCache) {
    const std::size_t cache = plat::ov_LastLevelCache();
    if (cache == 0 || cache > (std::size_t{512} << 20)) GTEST_SKIP() << "cache of " << cache;
    ASSERT_TRUE(Ready("x/3-1.1", true));
    const std::size_t n = cache / 16 + 4099;
    ASSERT_TRUE(plat::ov_BeyondCache(16 * n));
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j)
        x[j] = j % 1000 == 7 ? std::nan("") : 1e-3 * static_cast<double>(j);
    for (const Path& path : kNativePaths) {
        ov_prepared* h = Prepare(path);
        std::vector<double> y(n + 1);
        std::vector<int16_t> d(n, 7), p(n, 7);
        ov_EvalXsp(h, x.data(), y.data() + 1, d.data(), p.data(), static_cast<int32_t>(n), nullptr);
        std::size_t wrong = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const double want = ov_ValueXp(h, x[j]);
            wrong += !SameBits(y[j + 1], want) || d[j] != (std::isnan(want) ? 1 : 0) || p[j] != 0;
        }
        EXPECT_EQ(wrong, 0u) << path.name;
        ov_ReleasePrepared(h);
    }
}

} // namespace
