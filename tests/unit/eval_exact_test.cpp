// The evaluator's loop against the evaluation rules read record by record: the same bits
// of y, the same flags and the same structure afterwards, on structures of any shape:
// sorted or not, optimised or not, at rest or with leftover accumulators.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/plain_eval.h"
#include "tests/unit/vello_fixture.h"

namespace {

class EvalExact : public VelloTest {
  protected:
    // Evaluates copies of var with both loops and compares everything they leave.
    void ExpectSame(const std::string& what, double x) {
        auto fast = var;
        auto plain = var;
        int16_t d0 = -1, p0 = -1, d1 = -1, p1 = -1;
        double y0 = -1.0, y1 = -1.0;
        const int16_t global = bDomainGLOBAL;
        const double r0 = PlainCalcX(plain.data(), x, &y0, {&d0, &p0}, konst.data());
        const int16_t globalPlain = bDomainGLOBAL;
        bDomainGLOBAL = global;
        const double r1 = ov_CalcX(fast.data(), x, &y1, {&d1, &p1}, konst.data());
        ++compared;
        const auto bits = [](double v) {
            uint64_t b;
            std::memcpy(&b, &v, sizeof b);
            return b;
        };
        EXPECT_EQ(bits(y1), bits(y0)) << what << " at " << x << ": " << y1 << " vs " << y0;
        EXPECT_EQ(bits(r1), bits(y1)) << what;
        EXPECT_EQ(bits(r0), bits(y0)) << what;
        EXPECT_EQ(d1, d0) << what << " at " << x;
        EXPECT_EQ(p1, p0) << what << " at " << x;
        EXPECT_EQ(bDomainGLOBAL, globalPlain) << what;
        EXPECT_TRUE(SameRecords(fast.data(), plain.data(), 64)) << what << " at " << x;
    }

    int compared = 0;
};

const double kXs[] = {-2.5, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 7.25, 1e3};

// Typed formulas of random tokens, built sorted, unsorted, optimised; with parameters set
// and not; with the host flags both ways.
TEST_F(EvalExact, RandomFormulasInEveryShape) {
    std::mt19937 rng(7);
    const std::vector<std::string> tokens = {
        "x", "2",   "0,5", "3",   "a",    "c11",    "+",   "-",   "*",      "/",   "^",
        "(", ")",   "|",   "sin", "cos",  "ln",     "tan", "cot", "arcosh", "sgn", "sinh",
        "2", "x^2", "-1",  "0",   "coth", "artanh", "log", "E2",  "arcoth", "x^-3"};
    parameter.fill({1.5, 0});
    std::vector<std::string> failures;
    CaptureOutput([&] {
        for (int n = 0; n < 30000 && !HasFailure(); ++n) {
            std::string typed;
            const int len = 1 + static_cast<int>(rng() % 10);
            for (int i = 0; i < len; ++i)
                typed += tokens[rng() % tokens.size()];
            char notation[kStrSize];
            if (TranslateString(notation, typed.c_str(), zahl.data(), konst.data(), 0) != 0)
                continue;
            if (Build(notation) != 0) continue;
            const int shape = n % 4;
            if (shape != 0) {
                ASSERT_EQ(SortStruct(var.data()), 0);
            }
            if (shape >= 2) SetParameter(var.data(), parameter.data());
            if (shape == 3 && Optimize() != 0) continue;
            bExtPaint = static_cast<int16_t>(n % 3 == 0);
            for (double x : kXs) {
                bDomainGLOBAL = static_cast<int16_t>(n % 7 == 0);
                ExpectSame(typed + " -> " + notation, x);
            }
        }
    });
    EXPECT_GT(compared, 10000);
    bDomainGLOBAL = 0;
}

// Leftover values in the accumulators and in records that other records combine into:
// each call sees them as the rules say, and leaves the structure as they say.
TEST_F(EvalExact, StructuresNotAtRest) {
    Numbers({2.0, 3.0, 0.5, -4.0});
    const char* notations[] = {
        "+(z001*x)+s10s(x)", "+((x+z002)*(x/z001))^z003", "+[x+z004]*x", "+x", "+z001", "+(((x)))"};
    for (const char* notation : notations) {
        for (int variant = 0; variant < 3; ++variant) {
            ASSERT_EQ(Build(notation), 0) << notation;
            if (variant != 1) {
                ASSERT_EQ(SortStruct(var.data()), 0);
            }
            const int e = Elements() - 1;
            for (int i = 0; i <= e; ++i)
                if (var[i].zf != 0 && variant != 0) var[i].value = 1.25 * (i + 1);
            if (variant == 2) var[e].value = -3.5;
            for (double x : kXs)
                ExpectSame(std::string(notation) + " variant " + std::to_string(variant), x);
        }
    }
}

// A record whose target is itself or a record that is no group, as no builder writes.
TEST_F(EvalExact, RecordsThatTargetThemselvesOrAPlainRecord) {
    Numbers({2.0, 3.0});
    ASSERT_EQ(Build("+(z001*x)+z002+x"), 0);
    ASSERT_EQ(SortStruct(var.data()), 0);
    const int e = Elements() - 1;
    for (int to = 0; to <= e; ++to) {
        for (int i = 0; i < e; ++i) {
            auto saved = var;
            var[i].to = static_cast<int16_t>(to);
            for (double x : {0.5, 2.0})
                ExpectSame("record " + std::to_string(i) + " to " + std::to_string(to), x);
            var = saved;
        }
    }
}

} // namespace
