// The heap failing at every allocation of every structure operation, one allocation at a
// time: each operation reports 70 (the one-call compile its message and 1, the C++ front
// the code and its message), gives back
// every block, leaves the structure as it promises, and a retry without the failure
// gives the clean run's structure and the formula's value.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "calc/ov_formula.h"
#include "tests/support/capture.h"
#include "tests/unit/vello_fixture.h"

namespace {

struct FaultCase {
    const char* typed;
    double x;
    double y; // worked out by hand from the formula
    double a = 0.0, b = 0.0;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << '"' << c.typed << "\" at " << c.x;
}

const FaultCase kCases[] = {
    {"2x+sin(x)", 1.0, 2.0 + 0.8414709848078965},
    {"2*3+sin(0.5)", 0.0, 6.0 + 0.479425538604203},
    {"(x+1)^2", 2.0, 9.0},
    {"x/2/4", 8.0, 1.0},
    {"|x-3|*2", 1.0, 4.0},
    {"ln(c10)*x+3*4", 2.0, 1.0 * 2.0 + 12.0}, // ln e is 1
    {"x^2^3", 2.0, 64.0},
    {"sin(cos(0))+x", 0.5, 0.8414709848078965 + 0.5},
    {"((x))", 3.0, 3.0},
    {"2^3*x-(1+1)", 1.0, 6.0},
    {"arctan(1)*4*x", 1.0, 3.141592653589793},
    {"sin((2+1)*x)/(4-1)", 0.5, 0.9974949866040544 / 3.0},
    {"a*x^2+b", 2.0, 11.0, 3.0, -1.0},
    {"x", 7.0, 7.0},
};

const std::string kMemoryMessage =
    "Error: 0046h MEMORY. Memory problem: Allocation, Locking, Freeing.\n";

using Records = std::array<Vello_data, 64>;

// One operation on the structure: the state before it, the call, and what the structure
// must look like after a heap failure (before: the records as the call found them).
struct Operation {
    const char* name;
    std::function<void()> prepare;
    std::function<int16_t()> call;
    std::function<void(const Records& before)> after_failure;
};

class HeapFault : public VelloTest, public ::testing::WithParamInterface<FaultCase> {
  protected:
    void SetUp() override {
        VelloTest::SetUp();
        bOptimization = 0;
        parameter[0].value = GetParam().a;
        parameter[1].value = GetParam().b;
        ASSERT_EQ(TranslateString(notation, GetParam().typed, zahl.data(), konst.data(), 0), 0);
    }
    void TearDown() override {
        bOptimization = 0;
        VelloTest::TearDown();
    }

    bool UsesParameters() const { return GetParam().a != 0.0 || GetParam().b != 0.0; }

    void ExpectFormulaValue() {
        const double y = Eval(GetParam().x);
        EXPECT_NEAR(y, GetParam().y, 1e-12 * std::max(1.0, std::fabs(GetParam().y)));
    }

    // Built, parameters set, sorted: the state the optimiser starts from.
    void Sorted() {
        ASSERT_EQ(Build(notation), 0);
        SetParameter(var.data(), parameter.data());
        ASSERT_EQ(SortStruct(var.data()), 0);
    }

    // Walks the clean optimiser loop and stops before the nth call of step (CalcOperation
    // or CalcMoving) that changes the structure; false when there is no such call.
    bool BeforeChangingCall(int n, int16_t (*step)(Vello_data*, int16_t, uint16_t*)) {
        Sorted();
        int seen = 0;
        uint16_t count = 0;
        for (int pass = 0; pass <= 64; ++pass) {
            count = 0;
            if (CalcConst(var.data(), konst.data()) != 0) return false;
            for (auto s : {CalcOperation, CalcMoving}) {
                if (s == step) {
                    const Records here = var;
                    uint16_t probe = 0;
                    if (s(var.data(), 64, &probe) != 0) return false;
                    if (probe != 0 && ++seen == n) {
                        var = here;
                        return true;
                    }
                    count = static_cast<uint16_t>(count + probe);
                } else if (s(var.data(), 64, &count) != 0) {
                    return false;
                }
            }
            if (count == 0) return false;
        }
        return false;
    }

    int16_t Compile(std::string& out) {
        int16_t r = -1;
        out = CaptureOutput([&] {
            r = StrToFunction(var.data(), 64, notation, zahl.data(), konst.data(),
                              parameter.data());
        });
        return r;
    }

    // The operation's clean run: its allocations and the structure it leaves. Then every
    // one of those allocations fails in turn.
    void ExpectEveryFailure(const Operation& op, int16_t failure_code = kErrMemory) {
        SCOPED_TRACE(op.name);
        op.prepare();
        const long start = plat::ov_alloc_count();
        ASSERT_EQ(op.call(), 0);
        const long n = plat::ov_alloc_count() - start;
        const Records clean = var;
        for (int k = 1; k <= n; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
            op.prepare();
            const Records before = var;
            const int live_before = plat::ov_alloc_live();
            int16_t r = 0;
            {
                FailAllocation fail(k);
                r = op.call();
            }
            EXPECT_EQ(r, failure_code);
            EXPECT_EQ(plat::ov_alloc_live(), live_before) << "a block was not given back";
            op.after_failure(before);
            ASSERT_EQ(op.call(), 0) << "retry";
            EXPECT_TRUE(SameRecords(var.data(), clean.data(), 64)) << "retry";
        }
    }

    // The same for the nth changing call of one optimiser step, for every n it reaches.
    void ExpectEveryChangingCallFails(const char* name,
                                      int16_t (*step)(Vello_data*, int16_t, uint16_t*)) {
        for (int n = 1; BeforeChangingCall(n, step); ++n) {
            SCOPED_TRACE(std::string(name) + " change " + std::to_string(n));
            const Records before = var;
            uint16_t count = 0;
            const long start = plat::ov_alloc_count();
            ASSERT_EQ(step(var.data(), 64, &count), 0);
            const long allocations = plat::ov_alloc_count() - start;
            EXPECT_EQ(allocations, 1);
            const Records clean = var;
            for (int k = 1; k <= allocations; ++k) {
                var = before;
                count = 0;
                const int live_before = plat::ov_alloc_live();
                {
                    FailAllocation fail(k);
                    EXPECT_EQ(step(var.data(), 64, &count), kErrMemory);
                }
                EXPECT_EQ(count, 0);
                EXPECT_EQ(plat::ov_alloc_live(), live_before);
                EXPECT_TRUE(SameRecords(var.data(), before.data(), 64)) << "unchanged";
                ExpectFormulaValue();
                ASSERT_EQ(step(var.data(), 64, &count), 0);
                EXPECT_EQ(count, 1);
                EXPECT_TRUE(SameRecords(var.data(), clean.data(), 64));
                ExpectFormulaValue();
            }
        }
    }

    char notation[kStrSize] = {};
};

const auto kUnchanged = [](const Records& before, const Records& now) {
    EXPECT_TRUE(SameRecords(now.data(), before.data(), 64)) << "the structure changed";
};

TEST_P(HeapFault, StrToStruct) {
    ExpectEveryFailure({"StrToStruct",
                        [&] {
                            for (Vello_data& r : var)
                                r = {99, 99, 99, 99, 99, 99, 99, 99, 99.0};
                        },
                        [&] { return Build(notation); },
                        [&](const Records& before) { kUnchanged(before, var); }});
    SetParameter(var.data(), parameter.data());
    ASSERT_EQ(SortStruct(var.data()), 0);
    ExpectFormulaValue();
}

TEST_P(HeapFault, SortStruct) {
    ExpectEveryFailure({"SortStruct",
                        [&] {
                            ASSERT_EQ(Build(notation), 0);
                            SetParameter(var.data(), parameter.data());
                        },
                        [&] { return SortStruct(var.data()); },
                        [&](const Records& before) { kUnchanged(before, var); }});
    ExpectFormulaValue();
}

TEST_P(HeapFault, CalcOperationAndCalcMovingAtEveryChange) {
    ExpectEveryChangingCallFails("CalcOperation", CalcOperation);
    ExpectEveryChangingCallFails("CalcMoving", CalcMoving);
}

// Stopped by the failure, the loop leaves a structure that is partly optimised and still
// gives the formula's value; going on reaches the clean run's structure.
TEST_P(HeapFault, OptimizeStruct) {
    ExpectEveryFailure({"optimiser loop", [&] { Sorted(); },
                        [&] { return OptimizeStruct(var.data(), 64, konst.data()); },
                        [&](const Records&) { ExpectFormulaValue(); }});
    ExpectFormulaValue();
}

TEST_P(HeapFault, DeleteStruct) {
    // The first record of the sorted structure stands deepest: nothing names it.
    ExpectEveryFailure({"DeleteStruct",
                        [&] {
                            Sorted();
                            var[0].prio = -1;
                        },
                        [&] { return DeleteStruct(var.data(), 64, 0); },
                        [&](const Records& before) { kUnchanged(before, var); }});
}

// The one-call compile prints the message and returns 1. A failed build leaves the
// cleared array without an end marker, a failed sort the built structure with its
// parameters, a failed optimiser step a sorted structure that still gives the value.
// The C++ front fails as a value: code 70 and its message, and a failed formula yields no
// value; a new one of the same text is whole. The last allocation is the prepared
// handle's: without it the formula is still whole and evaluates its records.
TEST_P(HeapFault, FormulaFront) {
    const orvida::Formula::Parameters values = {GetParam().a, GetParam().b};
    const long start = plat::ov_alloc_count();
    ASSERT_TRUE(orvida::Formula(GetParam().typed, values).ok());
    const long n = plat::ov_alloc_count() - start;
    ASSERT_GE(n, 5); // a build, a sort and the handle at least
    for (int k = 1; k <= n; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
        const int live_before = plat::ov_alloc_live();
        {
            FailAllocation fail(k);
            orvida::Formula failed(GetParam().typed, values);
            if (k == n) {
                EXPECT_TRUE(failed.ok());
                const double y = failed.Eval(GetParam().x).y;
                EXPECT_NEAR(y, GetParam().y, 1e-12 * std::max(1.0, std::fabs(GetParam().y)));
            } else {
                EXPECT_EQ(failed.error().code, kErrMemory);
                EXPECT_EQ(failed.error().text, kMemoryMessage);
                EXPECT_TRUE(failed.Eval(GetParam().x).bDomain);
            }
        }
        EXPECT_EQ(plat::ov_alloc_live(), live_before);
        orvida::Formula retry(GetParam().typed, values);
        ASSERT_TRUE(retry.ok());
        const double y = retry.Eval(GetParam().x).y;
        EXPECT_NEAR(y, GetParam().y, 1e-12 * std::max(1.0, std::fabs(GetParam().y)));
    }
}

// Only formulas without parameters: the compile would read their values from the terminal.
class HeapFaultCompile : public HeapFault {};

TEST_P(HeapFaultCompile, StrToFunction) {
    ASSERT_FALSE(UsesParameters());
    for (int16_t optimise : {0, 1}) {
        SCOPED_TRACE(optimise ? "optimising" : "not optimising");
        bOptimization = optimise;
        std::string out;
        ExpectEveryFailure(
            {"StrToFunction", [] {},
             [&] {
                 const int16_t r = Compile(out);
                 // The line feed comes before the parameters, after the build.
                 if (r == 0) {
                     EXPECT_EQ(out, "\n");
                 } else {
                     EXPECT_TRUE(out == kMemoryMessage || out == "\n" + kMemoryMessage) << out;
                 }
                 return r;
             },
             [&](const Records&) {
                 const Records failed = var;
                 Records cleared{};
                 if (SameRecords(failed.data(), cleared.data(), 64)) return; // the build
                 ASSERT_EQ(Build(notation), 0);
                 const Records built = var;
                 var = failed;
                 if (SameRecords(failed.data(), built.data(), 64)) return; // the sort
                 ASSERT_EQ(optimise, 1) << "only the optimiser fails after the sort";
                 ExpectFormulaValue();
             }},
            1);
        ExpectFormulaValue();
    }
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    return "f" + std::to_string(info.index);
}

std::vector<FaultCase> WithoutParameters() {
    std::vector<FaultCase> cases;
    for (const FaultCase& c : kCases)
        if (c.a == 0.0 && c.b == 0.0) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formulas, HeapFault, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Formulas, HeapFaultCompile, ::testing::ValuesIn(WithoutParameters()),
                         CaseName);

} // namespace
