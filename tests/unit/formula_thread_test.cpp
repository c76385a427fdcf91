// One formula evaluated from several threads at once, copies of it in threads of their
// own, and arrays split over threads: every value and flag as one thread alone gives it,
// against what the formula means. Run under ThreadSanitizer as well (tools/test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "calc/ov_formula.h"
#include "tests/support/capture.h"

using orvida::Formula;
using orvida::FormulaValue;

namespace {

class Threads : public ::testing::Test {
  protected:
    void SetUp() override {
        bDomainGLOBAL = 0;
        bExtPaint = 0;
    }
    void TearDown() override { bDomainGLOBAL = 0; }
};

// sinh(x)*ln(x) + a/x with a = 2, read directly: undefined for x <= 0 (ln) and where
// sinh overflows (a math error, near x = 710).
struct Expected {
    double x;
    bool bDomain;
    double y;
};

Expected Meaning(double x) {
    if (x <= 0.0 || std::isinf(std::sinh(x))) return {x, true, NAN};
    return {x, false, std::sinh(x) * std::log(x) + 2.0 / x};
}

const std::vector<double> kXs = {-3.0, -0.5, 0.0, 0.25, 1.0, 2.0, 5.5, 20.0, 700.0, 711.0, 1000.0};

bool Agrees(const FormulaValue& v, const Expected& e) {
    if (v.bDomain != e.bDomain) return false;
    if (e.bDomain) return std::isnan(v.y);
    return std::fabs(v.y - e.y) <= 1e-13 * std::fabs(e.y);
}

// Each thread evaluates every x many times; the count of values that disagree with the
// formula's meaning. The formula is taken by reference, as a host shares it.
long Disagreements(Formula& f, int threads, int rounds) {
    std::vector<Expected> want;
    for (double x : kXs)
        want.push_back(Meaning(x));
    std::atomic<long> wrong = 0;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            long n = 0;
            for (int r = 0; r < rounds; ++r)
                for (const Expected& e : want)
                    n += Agrees(f.Eval(e.x), e) ? 0 : 1;
            wrong += n;
        });
    for (std::thread& t : pool)
        t.join();
    return wrong;
}

TEST_F(Threads, OneFormulaSharedByFourThreadsGivesEveryValueRight) {
    Formula f("sinh(x)*ln(x) + a/x", {2.0});
    ASSERT_TRUE(f.ok()) << f.error().text;
    long wrong = 0;
    const std::string printed = CaptureOutput([&] { wrong = Disagreements(f, 4, 3000); });
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(printed.empty()) << printed.size() << " bytes printed, the front is quiet";
    EXPECT_EQ(bDomainGLOBAL, 0);
}

// A copy that meets a math error at every call must not mark the other copy's x.
TEST_F(Threads, AMathErrorInOneCopyStaysOutOfTheOther) {
    const Formula f("sinh x");
    Formula failing = f;
    Formula fine = f;
    std::atomic<bool> stop = false;
    long wrongFlags = 0;
    const std::string printed = CaptureOutput([&] {
        std::thread noisy([&] {
            while (!stop)
                EXPECT_TRUE(failing.Eval(1000.0).bDomain);
        });
        for (int k = 0; k < 200000; ++k)
            wrongFlags += fine.Eval(1.0).bDomain ? 1 : 0;
        stop = true;
        noisy.join();
    });
    EXPECT_EQ(wrongFlags, 0);
    EXPECT_TRUE(printed.empty()) << printed.size() << " bytes printed";
}

// Formulas built, changed and evaluated on several threads at once, each its own.
TEST_F(Threads, FormulasAreBuiltOnSeveralThreadsAtOnce) {
    std::atomic<long> wrong = 0;
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                const double a = t + k * 0.5;
                Formula f("a*x^2 + ln(x) - 1/x + b", {a, 1.0});
                // a*4 + ln 2 - 0.5 + b; then b = -a*4
                wrong +=
                    Agrees(f.Eval(2.0), {2.0, false, a * 4 + std::log(2.0) - 0.5 + 1.0}) ? 0 : 1;
                f.SetParameter(1, -a * 4);
                wrong += Agrees(f.Eval(2.0), {2.0, false, std::log(2.0) - 0.5}) ? 0 : 1;
                wrong += f.Eval(0.0).bDomain ? 0 : 1;
            }
        });
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(wrong, 0);
}

// The host's own flag is neither read nor written by the front: raised, it marks no x.
TEST_F(Threads, TheHostsGlobalFlagPlaysNoPart) {
    bDomainGLOBAL = 1;
    const Formula f("sinh x");
    EXPECT_FALSE(f.Eval(1.0).bDomain);
    EXPECT_TRUE(f.Eval(1000.0).bDomain);
    const std::vector<double> x = {1.0, 1000.0, 2.0};
    const std::vector<FormulaValue> v = f.Eval(x);
    EXPECT_FALSE(v[0].bDomain);
    EXPECT_TRUE(v[1].bDomain);
    EXPECT_FALSE(v[2].bDomain);
    EXPECT_EQ(bDomainGLOBAL, 1);
}

bool SameBits(const FormulaValue& a, const FormulaValue& b) {
    return std::memcmp(&a.y, &b.y, sizeof a.y) == 0 && a.bDomain == b.bDomain &&
           a.bPaint == b.bPaint;
}

// x over a wide range with the formula's undefined points, math errors and poles mixed in.
std::vector<double> ArrayX(std::size_t n) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> wide(-800.0, 800.0);
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j)
        x[j] = j % 97 == 0 ? 0.0 : j % 89 == 0 ? 1000.0 : wide(rng);
    return x;
}

// The larger array is cut into several parts a thread, which the threads take in turn.
TEST_F(Threads, ArraysGiveTheSameBitsForEveryThreadCountAndSplit) {
    bExtPaint = 1;
    std::vector<Formula::Options> modes = {{}};
    if (ov_VectorMathAvailable() != 0) modes.push_back({.vectorMath = true});
    for (const Formula::Options& options : modes)
        for (std::size_t size : {20000, 300000})
            for (const char* typed :
                 {"sinh(x)*ln(x) + a/x", "a*x^2 - 3x + 2/x", "tan x", "(x+1)^0,5"}) {
                const std::vector<double> x = ArrayX(size);
                const Formula f(typed, {2.0}, options);
                ASSERT_TRUE(f.ok()) << typed;
                SCOPED_TRACE(options.vectorMath ? "vector math" : "C library");
                orvida::MathErrors oneErrors{};
                std::vector<double> y1(x.size());
                std::unique_ptr<bool[]> d1(new bool[x.size()]), p1(new bool[x.size()]);
                ASSERT_TRUE(f.Eval(x, y1, std::span(d1.get(), x.size()),
                                   std::span(p1.get(), x.size()), 1, &oneErrors));
                // One thread against single evaluations, which the other tests hold to the meaning.
                for (std::size_t j = 0; j < x.size(); j += 7)
                    ASSERT_TRUE(SameBits({y1[j], d1[j], p1[j]}, f.Eval(x[j])))
                        << typed << " at " << x[j];
                for (int threads : {2, 3, 7, 16, 0, 1000}) {
                    const std::vector<FormulaValue> v = f.Eval(x, threads);
                    long differ = 0;
                    for (std::size_t j = 0; j < x.size(); ++j)
                        differ += SameBits(v[j], {y1[j], d1[j], p1[j]}) ? 0 : 1;
                    EXPECT_EQ(differ, 0)
                        << typed << " with " << threads << " threads, " << size << " x";
                    orvida::MathErrors errors{};
                    std::vector<double> y(x.size());
                    ASSERT_TRUE(f.Eval(x, y, {}, {}, threads, &errors));
                    EXPECT_EQ(std::memcmp(y.data(), y1.data(), y.size() * sizeof(double)), 0);
                    EXPECT_EQ(errors.count, oneErrors.count) << typed << " with " << threads;
                    EXPECT_EQ(orvida::MathErrorText(errors), orvida::MathErrorText(oneErrors));
                }
                // Any split of the array into two calls.
                for (std::size_t cut :
                     {std::size_t{1}, std::size_t{511}, std::size_t{513}, x.size() / 3}) {
                    std::vector<double> y(x.size());
                    ASSERT_TRUE(
                        f.Eval(std::span(x).first(cut), std::span(y).first(cut), {}, {}, 3));
                    ASSERT_TRUE(
                        f.Eval(std::span(x).subspan(cut), std::span(y).subspan(cut), {}, {}, 2));
                    EXPECT_EQ(std::memcmp(y.data(), y1.data(), y.size() * sizeof(double)), 0)
                        << typed << " cut at " << cut;
                }
            }
    bExtPaint = 0;
}

// Several callers split arrays at once: one has the workers, the others start their own;
// and a forked child, whose parent's workers are not there, splits its arrays as well.
TEST_F(Threads, ArraysFromSeveralCallersAtOnceAndAfterAFork) {
    const std::vector<double> x = ArrayX(6000);
    const Formula f("sinh(x)*ln(x) + a/x", {2.0});
    std::vector<double> want(x.size());
    ASSERT_TRUE(f.Eval(x, want, {}, {}, 1));
    auto differs = [&](int threads) {
        std::vector<double> y(x.size());
        f.Eval(x, y, {}, {}, threads);
        return std::memcmp(y.data(), want.data(), y.size() * sizeof(double)) != 0;
    };
    std::atomic<long> wrong = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int k = 0; k < 30; ++k)
                wrong += differs(2 + t) ? 1 : 0;
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(wrong, 0);
    ASSERT_FALSE(differs(5)) << "the workers are there";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(differs(5) || differs(16) ? 1 : 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(Threads, ArraysInPlaceAndOfWrongLengths) {
    const Formula f("x^2");
    std::vector<double> x = {1.0, -2.0, 3.0, 0.5};
    EXPECT_TRUE(f.Eval(x, x, {}, {}, 2));
    EXPECT_EQ(x, (std::vector<double>{1.0, 4.0, 9.0, 0.25}));
    std::vector<double> shortY(3);
    bool flags[2];
    EXPECT_FALSE(f.Eval(x, shortY, {}, {}));
    EXPECT_FALSE(f.Eval(std::span(x).first(3), shortY, std::span(flags, 2), {}));
    EXPECT_EQ(shortY, (std::vector<double>{0.0, 0.0, 0.0})) << "nothing written";
}

} // namespace

// The automatic count takes all cores from fewer x of a formula whose x costs more: a few
// additions the most, every function or real power fewer, never under 512.
TEST_F(Threads, AnAutomaticCountGivesDearerFormulasThreadsSooner) {
    const std::size_t sums = Formula("2.2*x+1.1-x*x").AutoFrom();
    const std::size_t one = Formula("sin(x)").AutoFrom();
    const std::size_t power = Formula("1.1*x^2.01").AutoFrom();
    const std::size_t three = Formula("ln(x)+arsinh(x)-arcoth(x+2)").AutoFrom();
    EXPECT_EQ(sums, orvida::kAutoAllCores);
    EXPECT_LT(one, sums / 4);
    EXPECT_LT(power, sums / 4);
    EXPECT_LT(three, one);
    // The dearest formula that translates: as many real powers of functions as fit.
    std::string many = "sin(x)^1.5";
    std::size_t dearest = three;
    for (;;) {
        const Formula f(many);
        if (!f.ok()) break;
        dearest = f.AutoFrom();
        many += "+sin(x)^1.5";
    }
    EXPECT_LT(dearest, three);
    EXPECT_GE(dearest, 512u);
}
