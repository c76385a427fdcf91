// Vector math (calc/vector/): each pairing's vector form gives its scalar form's bits for
// every group it is handed, the lanes of an array give the scalar form's bits up to the
// first lane that is not quiet, a handle in the mode computes SLEEF's values, and every
// function of the mode lies within 1 ulp of a 25-digit table (tests/data/vector_math.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "calc/ov_calc.h"
#include "calc/ov_formula.h"
#include "calc/vector/ov_vector_math.h"
#include "platform/ov_mathlib.h"
#include "tests/support/value_table.h"

namespace {

constexpr const char* kNames[kOvmFunctions] = {"sin", "cos", "tan", "log", "log10"};

// The pairings of this build that this processor runs.
std::vector<const ovm_Kernels*> Pairings() {
    std::vector<const ovm_Kernels*> out;
    for (const ovm_Kernels* k : {ovm_Avx2(), ovm_Sse2()})
        if (k != nullptr) out.push_back(k);
    return out;
}

bool SameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// One lane's x: anywhere in the trigonometric quiet range or the logarithm's domain, next
// to multiples of pi/2, tiny, both sides of the split, and now and then a lane that is
// not quiet at all.
double DrawX(std::mt19937_64& rng, bool bLog) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double u = unit(rng);
    double x = 0.0;
    switch (rng() % 6) {
    case 0: x = std::ldexp(1.0, static_cast<int>(rng() % 2100) - 1074); break;
    case 1: {
        const double k = std::floor(std::pow(10.0, u * 8.0));
        x = std::bit_cast<double>(std::bit_cast<uint64_t>(k * 1.5707963267948966) + rng() % 7 - 3);
        break;
    }
    case 2: x = u * mathlib::kPartialLoss; break;
    case 3: x = kOvmTrigSplit + (u - 0.5) * 1e-6; break;
    case 4: x = rng() % 4 == 0 ? std::nan("") : rng() % 2 == 0 ? 0.0 : 1e300; break;
    default: x = u * 20.0; break;
    }
    if (bLog) return std::fabs(x) > DBL_MAX ? DBL_MAX : std::fabs(x);
    return unit(rng) < 0.5 ? -x : x;
}

// Every group that ovm_GroupQuiet hands to the vector form: the scalar form's bits, lane by
// lane, for the AVX2 and the SSE2 pairing alike. Most groups are handed over.
TEST(VectorMath, EachPairingsVectorFormGivesItsScalarFormsBits) {
    if (Pairings().empty()) GTEST_SKIP() << "no vector math in this build";
    for (const ovm_Kernels* k : Pairings()) {
        for (int fn = 0; fn < kOvmFunctions; ++fn) {
            std::mt19937_64 rng(1000 + fn);
            const bool bLog = fn >= static_cast<int>(ovm_Fn::log);
            long groups = 0, differ = 0;
            double a[kOvmGroup], r[kOvmGroup];
            for (int draw = 0; draw < 200000; ++draw) {
                // Lanes of one kind, or of any kinds side by side.
                const bool bMixed = draw % 2 == 0;
                for (double& v : a)
                    v = DrawX(rng, bLog);
                if (!bMixed) std::fill(a + 1, a + kOvmGroup, a[0] * 0.75);
                if (!ovm_GroupQuiet(fn, a)) continue;
                ++groups;
                k->group[fn](a, r);
                for (int j = 0; j < kOvmGroup; ++j)
                    if (!SameBits(r[j], k->one[fn](a[j]))) {
                        if (++differ < 5)
                            ADD_FAILURE() << k->isa << " " << kNames[fn] << "(" << a[j] << ")";
                    }
            }
            EXPECT_EQ(differ, 0) << k->isa << " " << kNames[fn];
            EXPECT_GT(groups, 50000) << k->isa << " " << kNames[fn];
        }
        std::mt19937_64 rng(77);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        long differ = 0;
        for (int draw = 0; draw < 200000; ++draw) {
            double t[kOvmGroup], w[kOvmGroup], r[kOvmGroup];
            for (int j = 0; j < kOvmGroup; ++j) {
                t[j] = draw % 3 == 0 ? 1.0 + (unit(rng) - 0.5) * 1e-3
                                     : std::ldexp(unit(rng), static_cast<int>(rng() % 2000) - 1000);
                w[j] = draw % 3 == 0 ? (unit(rng) - 0.5) * 1e7 : (unit(rng) - 0.5) * 60.0;
            }
            k->powGroup(t, w, r);
            for (int j = 0; j < kOvmGroup; ++j)
                differ += SameBits(r[j], k->pow(t[j], w[j])) ? 0 : 1;
        }
        EXPECT_EQ(differ, 0) << k->isa << " pow";
    }
}

// SLEEF's vector sin reduces every lane the slow way once one lane reaches the split: sin
// at the double after pi beside a lane of 15 then differs from the scalar form in its last
// bit (measured), which is why such a group is not handed over. Should SLEEF change, the
// split may go.
TEST(VectorMath, LanesOnBothSidesOfTheSplitAreNotHandedOver) {
    if (Pairings().empty()) GTEST_SKIP() << "no vector math in this build";
    const double pi = std::nextafter(3.141592653589793, 4.0);
    const double mixed[kOvmGroup] = {pi, kOvmTrigSplit, 1.0, 2.0};
    EXPECT_FALSE(ovm_GroupQuiet(static_cast<int>(ovm_Fn::sin), mixed));
    long differ = 0;
    for (const ovm_Kernels* k : Pairings()) {
        double r[kOvmGroup];
        k->group[0](mixed, r);
        differ += SameBits(r[0], k->one[0](pi)) ? 0 : 1;
    }
    EXPECT_GT(differ, 0) << "SLEEF's lanes no longer depend on each other at the split";
}

// An array: the scalar form's bits in every lane up to the first that is not quiet, which
// ovm_QuietLanes returns; the same for powers, whose lanes after it stay as they were.
TEST(VectorMath, QuietLanesStopAtTheFirstLaneThatIsNot) {
    if (ovm_Machine() == nullptr) GTEST_SKIP() << "no vector math in this build";
    const ovm_Kernels& k = *ovm_Machine();
    std::mt19937_64 rng(5);
    for (int fn = 0; fn < kOvmFunctions; ++fn) {
        const bool bLog = fn >= static_cast<int>(ovm_Fn::log);
        for (int n : {1, 3, 4, 5, 8, 13, 64, 301, 512}) {
            std::vector<double> a(static_cast<std::size_t>(n)), r(a.size(), -7.0);
            for (double& v : a)
                v = std::fabs(DrawX(rng, false)) * (bLog ? 1.0 : -1.0);
            for (double& v : a)
                if (!(bLog ? mathlib::QuietLog(v) : mathlib::QuietTrig(v))) v = 3.0;
            const int stop = static_cast<int>(rng() % static_cast<uint64_t>(n + 1));
            if (stop < n) a[static_cast<std::size_t>(stop)] = bLog ? -1.0 : 1e9;
            EXPECT_EQ(ovm_QuietLanes(fn, a.data(), r.data(), n), stop) << kNames[fn] << " " << n;
            for (int l = 0; l < stop; ++l)
                ASSERT_TRUE(SameBits(r[static_cast<std::size_t>(l)],
                                     k.one[fn](a[static_cast<std::size_t>(l)])))
                    << kNames[fn] << " lane " << l << " of " << n;
        }
    }
    for (int n : {1, 4, 7, 64, 130}) {
        std::vector<double> t(static_cast<std::size_t>(n)), w(t.size()), r;
        std::uniform_real_distribution<double> unit(0.1, 10.0);
        for (std::size_t l = 0; l < t.size(); ++l) {
            t[l] = unit(rng);
            w[l] = unit(rng) - 5.0;
        }
        const int stop = static_cast<int>(rng() % static_cast<uint64_t>(n + 1));
        if (stop < n) w[static_cast<std::size_t>(stop)] = 1e6; // overflows
        r = t;
        EXPECT_EQ(ovm_QuietPowers(r.data(), w.data(), 0.0, n), stop) << n;
        for (std::size_t l = 0; l < r.size(); ++l) {
            const double want = static_cast<int>(l) < stop ? k.pow(t[l], w[l]) : t[l];
            ASSERT_TRUE(SameBits(r[l], want)) << "pow lane " << l << " of " << n;
        }
    }
}

// A handle in the mode computes SLEEF's values where the function is quiet and, where it
// is not, what a handle without the mode computes, reports included; without the mode, the
// C library's. The formula front gives the same.
TEST(VectorMath, AHandleInTheModeComputesSleefsValues) {
    if (ovm_Machine() == nullptr) GTEST_SKIP() << "no vector math in this build";
    const ovm_Kernels& k = *ovm_Machine();
    const orvida::Formula plain("sin x"), vector("sin x", {}, {.vectorMath = true});
    ASSERT_TRUE(vector.ok());
    EXPECT_TRUE(vector.options().vectorMath);
    int differ = 0;
    for (double x = -40.0; x < 40.0; x += 0.01) {
        EXPECT_TRUE(SameBits(vector(x), k.one[0](x))) << x;
        EXPECT_TRUE(SameBits(plain(x), std::sin(x))) << x;
        differ += SameBits(vector(x), plain(x)) ? 0 : 1;
    }
    EXPECT_GT(differ, 0) << "the mode never differed from the C library";
    for (double x : {1e9, -3e300, std::nan("")}) {
        orvida::MathErrors a{}, b{};
        const orvida::FormulaValue v = vector.Eval(x, &a), p = plain.Eval(x, &b);
        EXPECT_TRUE(v.bDomain == p.bDomain && std::isnan(v.y) == std::isnan(p.y)) << x;
        EXPECT_EQ(orvida::MathErrorText(a), orvida::MathErrorText(b)) << x;
    }
    const orvida::Formula power("x^2,01", {}, {.vectorMath = true});
    EXPECT_TRUE(SameBits(power(3.0), k.pow(3.0, 2.01)));
    EXPECT_TRUE(std::isnan(power(-3.0)));
}

// Without SLEEF the front refuses the mode with the code and message of its own.
TEST(VectorMath, TheFrontRefusesTheModeWithoutSleef) {
    const orvida::Formula f("sin x", {}, {.vectorMath = true});
    if (ov_VectorMathAvailable() != 0) {
        EXPECT_TRUE(f.ok());
        return;
    }
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.error().code, kErrPrepareOption);
    EXPECT_EQ(f.error().text, "Error: 0059h OPTION. Not in this build: vector math needs SLEEF.\n");
    EXPECT_TRUE(std::isnan(f(1.0)));
}

using ov_test::UlpError;
using ov_test::ValueRow;

// The mode's functions as the function table and the power call them: the scalar form of
// a pairing, which its vector form follows bit for bit. A power that SLEEF does not make
// normal goes to the checked pow, as mathlib::pow has it (SLEEF makes inf of DBL_MAX^1).
double ModeValue(const ovm_Kernels& k, const ValueRow& r) {
    const double x = r.args[0], y = r.args[1];
    if (r.fn == "pow") {
        const double p = k.pow(x, y);
        return mathlib::QuietPowResult(p) ? p : mathlib::checked::pow(x, y);
    }
    for (int fn = 0; fn < kOvmFunctions; ++fn)
        if (r.fn == kNames[fn]) return k.one[fn](x);
    ADD_FAILURE() << "unknown function " << r.fn;
    return std::nan("");
}

TEST(VectorMathTable, EveryFunctionWithinOneUlp) {
    if (Pairings().empty()) GTEST_SKIP() << "no vector math in this build";
    const std::vector<ValueRow> rows = ov_test::ReadValueTable("vector_math.tsv", 2);
    ASSERT_GE(rows.size(), 3000u);
    for (const ovm_Kernels* k : Pairings()) {
        std::map<std::string, std::pair<long double, const ValueRow*>> worst;
        for (const ValueRow& r : rows) {
            const double got = ModeValue(*k, r);
            long double error = std::isnan(got) ? 1e9L : UlpError(got, r.value);
            if (r.value == 0.0L && std::signbit(got) != std::signbit(r.value)) error = 1e9L;
            auto& w = worst[r.fn];
            if (w.second == nullptr || error > w.first) w = {error, &r};
        }
        EXPECT_EQ(worst.size(), 6u);
        for (const auto& [fn, w] : worst)
            EXPECT_LE(w.first, 1.0L)
                << k->isa << " " << fn << "(" << w.second->args[0] << ", " << w.second->args[1]
                << ") line " << w.second->line << ": " << static_cast<double>(w.first) << " ulp";
    }
}

} // namespace
